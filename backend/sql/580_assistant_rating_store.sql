-- A rating reaches only the caller's own logged answer in the store of the caller's token; a
-- reason over 300 characters is refused rather than cut, and a repeat of the same rating answers
-- true (a retry after a lost reply).
SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION public.tulix_rate_answer_v1(p_id uuid, p_rating text, p_reason text) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user uuid := app.uid();
  v_store uuid := app.store_id();
BEGIN
  IF v_user IS NULL OR v_store IS NULL OR p_id IS NULL OR p_rating IS NULL OR p_rating NOT IN ('up', 'down') THEN
    RETURN false;
  END IF;
  IF p_reason IS NOT NULL AND char_length(p_reason) > 300 THEN RETURN false; END IF;
  UPDATE public.tulix_answer_logs
     SET rating = p_rating, rating_reason = nullif(btrim(p_reason), '')
   WHERE id = p_id AND user_id = v_user AND store_id = v_store;
  RETURN FOUND;
END $$;

REVOKE EXECUTE ON FUNCTION public.tulix_rate_answer_v1(uuid, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.tulix_rate_answer_v1(uuid, text, text) TO authenticated;
