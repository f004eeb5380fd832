-- The "tulix-chat" function's database side: its rate bucket, its log row, and the replies a test
-- scripts for the local answer engine (only a superuser writes that table; it is empty in use).
SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS app_private.tulix_scripted_replies (
  id bigserial PRIMARY KEY,
  kind text NOT NULL CHECK (kind IN ('refusal', 'cached', 'empty', 'text', 'delay')),
  answer text,
  delay_ms int NOT NULL DEFAULT 0 CHECK (delay_ms BETWEEN 0 AND 60000)
);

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

REVOKE EXECUTE ON FUNCTION app_gateway.tulix_chat_begin(uuid) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION app_gateway.tulix_chat_log(uuid, uuid, text, text, text, text, text[], int, boolean,
  boolean, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app_gateway.tulix_chat_begin(uuid) TO authenticator;
GRANT EXECUTE ON FUNCTION app_gateway.tulix_chat_log(uuid, uuid, text, text, text, text, text[], int, boolean,
  boolean, text, text) TO authenticator;
