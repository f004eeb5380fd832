-- The assistant: answers, chat, preferences, ratings and help packs.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT ON public.tulix_answer_logs TO authenticated;

DROP POLICY IF EXISTS tulix_answer_logs_owner_read ON public.tulix_answer_logs;
CREATE POLICY tulix_answer_logs_owner_read ON public.tulix_answer_logs FOR SELECT TO authenticated
  USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_owner()));

-- One hit of the caller's "assistant" bucket and the next scripted reply, if any:
-- {allowed, scripted: {kind, answer, delay_ms} or null}.
CREATE OR REPLACE FUNCTION app_gateway.tulix_chat_begin(p_user uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row app_private.tulix_scripted_replies;
BEGIN
  IF NOT app.hit_rate('assistant', p_user::text, 30, interval '1 minute') THEN
    RETURN jsonb_build_object('allowed', false);
  END IF;
  DELETE FROM app_private.tulix_scripted_replies
   WHERE id = (SELECT min(id) FROM app_private.tulix_scripted_replies)
  RETURNING * INTO v_row;
  RETURN jsonb_build_object('allowed', true, 'scripted',
    CASE WHEN v_row.id IS NULL THEN NULL
         ELSE jsonb_build_object('kind', v_row.kind, 'answer', v_row.answer, 'delay_ms', v_row.delay_ms) END);
END $$;
GRANT EXECUTE ON FUNCTION app_gateway.tulix_chat_begin(uuid) TO authenticator;

CREATE OR REPLACE FUNCTION app_gateway.tulix_chat_log(p_store uuid, p_user uuid, p_mode text, p_question text,
  p_answer text, p_tool text, p_chunk_ids text[], p_pack_version int, p_blocked boolean, p_cached boolean,
  p_rating text, p_reason text) RETURNS uuid
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  INSERT INTO public.tulix_answer_logs (store_id, user_id, mode, question, answer, tool, chunk_ids, pack_version,
                                        blocked, cached, rating, rating_reason)
  VALUES (p_store, p_user, p_mode, p_question, p_answer, p_tool, coalesce(p_chunk_ids, '{}'), p_pack_version,
          p_blocked, p_cached, p_rating, p_reason)
  RETURNING id
$$;
GRANT EXECUTE ON FUNCTION app_gateway.tulix_chat_log(uuid,uuid,text,text,text,text,text[],integer,boolean,boolean,text,text) TO authenticator;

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
GRANT EXECUTE ON FUNCTION tulix_xung_ho_set_v1(text) TO authenticated;

CREATE OR REPLACE FUNCTION public.tulix_xung_ho_get_v1() RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT jsonb_build_object('xung_ho', (SELECT p.xung_ho FROM public.tulix_user_prefs p WHERE p.user_id = app.uid()))
$$;
GRANT EXECUTE ON FUNCTION tulix_xung_ho_get_v1() TO authenticated;

-- Only the caller's own logged answer; the reason is kept to 300 characters.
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
GRANT EXECUTE ON FUNCTION tulix_rate_answer_v1(uuid,text,text) TO authenticated;

GRANT SELECT ON public.tulix_help_packs TO authenticated;

DROP POLICY IF EXISTS tulix_help_packs_read ON public.tulix_help_packs;
CREATE POLICY tulix_help_packs_read ON public.tulix_help_packs FOR SELECT TO authenticated USING (true);
