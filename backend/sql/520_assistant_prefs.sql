-- The assistant's form of address per person (all their stores) and the rating of an answer.
-- Both are reached only through the functions below; the table has no API policy.
SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.tulix_user_prefs (
  user_id uuid PRIMARY KEY REFERENCES public.user_accounts (id) ON DELETE CASCADE,
  xung_ho text CHECK (xung_ho IS NULL OR xung_ho IN ('anh', 'chi', 'em', 'co', 'chu', 'bac', 'che', 'ong', 'ba', 'di', 'thay')),
  updated_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE public.tulix_user_prefs ENABLE ROW LEVEL SECURITY;

-- Null clears the choice; a text outside the list changes nothing and answers false.
CREATE OR REPLACE FUNCTION public.tulix_xung_ho_set_v1(p_xung_ho text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user uuid := app.uid();
BEGIN
  IF v_user IS NULL THEN RETURN false; END IF;
  IF p_xung_ho IS NOT NULL
     AND p_xung_ho NOT IN ('anh', 'chi', 'em', 'co', 'chu', 'bac', 'che', 'ong', 'ba', 'di', 'thay') THEN
    RETURN false;
  END IF;
  INSERT INTO public.tulix_user_prefs (user_id, xung_ho, updated_at) VALUES (v_user, p_xung_ho, now())
  ON CONFLICT (user_id) DO UPDATE SET xung_ho = EXCLUDED.xung_ho, updated_at = EXCLUDED.updated_at;
  RETURN true;
END $$;

CREATE OR REPLACE FUNCTION public.tulix_xung_ho_get_v1() RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT jsonb_build_object('xung_ho', (SELECT p.xung_ho FROM public.tulix_user_prefs p WHERE p.user_id = app.uid()))
$$;

-- Only the caller's own logged answer; the reason is kept to 300 characters.
CREATE OR REPLACE FUNCTION public.tulix_rate_answer_v1(p_id uuid, p_rating text, p_reason text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF app.uid() IS NULL OR p_id IS NULL OR p_rating IS NULL OR p_rating NOT IN ('up', 'down') THEN RETURN false; END IF;
  UPDATE public.tulix_answer_logs
     SET rating = p_rating, rating_reason = left(nullif(btrim(p_reason), ''), 300)
   WHERE id = p_id AND user_id = app.uid();
  RETURN FOUND;
END $$;

REVOKE EXECUTE ON FUNCTION public.tulix_xung_ho_set_v1(text) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION public.tulix_xung_ho_get_v1() FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION public.tulix_rate_answer_v1(uuid, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.tulix_xung_ho_set_v1(text) TO authenticated;
GRANT EXECUTE ON FUNCTION public.tulix_xung_ho_get_v1() TO authenticated;
GRANT EXECUTE ON FUNCTION public.tulix_rate_answer_v1(uuid, text, text) TO authenticated;
