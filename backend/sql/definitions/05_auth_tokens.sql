-- Store tokens, refresh tokens and their successors.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION app_private.token_digest(p_token text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT encode(extensions.digest(convert_to(p_token, 'UTF8'), 'sha256'), 'hex')
$$;

CREATE OR REPLACE FUNCTION app_auth.check_login(p_phone text, p_password text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v jsonb := app_private.check_credentials('token', p_phone, p_password);
BEGIN
  RETURN CASE v ->> 'outcome'
    WHEN 'ok' THEN jsonb_build_object('ok', true, 'user_id', v -> 'user_id',
                                      'display_name', v -> 'display_name')
    WHEN 'rate_limited' THEN jsonb_build_object('ok', false, 'error', 'RATE_LIMIT_EXCEEDED')
    WHEN 'must_change' THEN jsonb_build_object('ok', false, 'error', 'MUST_CHANGE_PASSWORD')
    WHEN 'temp_expired' THEN jsonb_build_object('ok', false, 'error', 'TEMP_PASSWORD_EXPIRED')
    ELSE jsonb_build_object('ok', false, 'error', 'INVALID_CREDENTIALS')
  END;
END $$;
GRANT EXECUTE ON FUNCTION app_auth.check_login(text,text) TO authenticator;

CREATE OR REPLACE FUNCTION app_auth.can_use_store(p_user uuid, p_store uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_user IS NOT NULL AND p_store IS NOT NULL AND (
    EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user)
    OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user))
$$;
GRANT EXECUTE ON FUNCTION app_auth.can_use_store(uuid,uuid) TO authenticator;

CREATE OR REPLACE FUNCTION app_auth.issue_refresh(p_user uuid, p_store uuid, p_client_label text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_token text;
BEGIN
  IF NOT app_auth.can_use_store(p_user, p_store) THEN
    RAISE EXCEPTION 'STORE_MEMBERSHIP_FORBIDDEN' USING ERRCODE = '42501';
  END IF;
  v_token := 'mvr_' || encode(extensions.gen_random_bytes(32), 'hex');
  INSERT INTO app_private.refresh_tokens (user_id, store_id, token_hash, client_label, expires_at)
  VALUES (p_user, p_store, app_private.token_digest(v_token), left(p_client_label, 200),
          now() + interval '30 days');
  RETURN v_token;
END $$;
GRANT EXECUTE ON FUNCTION app_auth.issue_refresh(uuid,uuid,text) TO authenticator;

CREATE OR REPLACE FUNCTION app_auth.revoke_refresh(p_token text) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  UPDATE app_private.refresh_tokens SET revoked_at = now()
  WHERE token_hash = app_private.token_digest(coalesce(p_token, '')) AND revoked_at IS NULL
$$;
GRANT EXECUTE ON FUNCTION app_auth.revoke_refresh(text) TO authenticator;

CREATE OR REPLACE FUNCTION app_private.successor_token(p_token text) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT 'mvr_' || encode(extensions.hmac(convert_to(p_token, 'UTF8'), k.key, 'sha256'), 'hex')
  FROM app_private.refresh_key k
$$;

-- p_access_jti: the id of the store token the gateway signs with the answer, so that its first
-- use can mark the pair used.
CREATE OR REPLACE FUNCTION app_auth.rotate_refresh(p_token text, p_access_jti text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  t app_private.refresh_tokens;
  s app_private.refresh_tokens;
  v_successor text;
BEGIN
  IF p_token IS NULL OR NOT starts_with(p_token, 'mvr_') THEN
    RETURN jsonb_build_object('status', 401);
  END IF;
  SELECT * INTO t FROM app_private.refresh_tokens
  WHERE token_hash = app_private.token_digest(p_token) FOR UPDATE;
  IF NOT FOUND OR t.revoked_at IS NOT NULL THEN
    RETURN jsonb_build_object('status', 401);
  END IF;
  v_successor := app_private.successor_token(p_token);

  IF t.rotated_at IS NOT NULL THEN
    IF t.rotated_at > now() - interval '30 seconds' THEN
      RETURN jsonb_build_object('status', 409);
    END IF;
    SELECT * INTO s FROM app_private.refresh_tokens WHERE parent_id = t.id FOR UPDATE;
    IF NOT FOUND OR s.revoked_at IS NOT NULL OR s.rotated_at IS NOT NULL OR s.access_used_at IS NOT NULL
       OR s.expires_at <= now() OR s.token_hash <> app_private.token_digest(v_successor) THEN
      RETURN jsonb_build_object('status', 401);
    END IF;
    IF NOT app_auth.can_use_store(s.user_id, s.store_id) THEN
      UPDATE app_private.refresh_tokens SET revoked_at = now() WHERE id IN (s.id, t.id);
      RETURN jsonb_build_object('status', 401);
    END IF;
    UPDATE app_private.refresh_tokens
    SET access_jtis = access_jtis || array_remove(ARRAY[p_access_jti], NULL), access_issued_at = now()
    WHERE id = s.id;
    RETURN jsonb_build_object('status', 200, 'user_id', s.user_id, 'store_id', s.store_id,
                              'refresh_token', v_successor, 'replayed', true);
  END IF;

  IF t.expires_at <= now() THEN
    RETURN jsonb_build_object('status', 401);
  END IF;
  IF NOT app_auth.can_use_store(t.user_id, t.store_id) THEN
    UPDATE app_private.refresh_tokens SET revoked_at = now() WHERE id = t.id;
    RETURN jsonb_build_object('status', 401);
  END IF;
  UPDATE app_private.refresh_tokens SET rotated_at = now() WHERE id = t.id;
  INSERT INTO app_private.refresh_tokens (user_id, store_id, token_hash, client_label, expires_at, parent_id,
                                          access_jtis, access_issued_at)
  VALUES (t.user_id, t.store_id, app_private.token_digest(v_successor), t.client_label,
          now() + interval '30 days', t.id, array_remove(ARRAY[p_access_jti], NULL), now());
  RETURN jsonb_build_object('status', 200, 'user_id', t.user_id, 'store_id', t.store_id,
                            'refresh_token', v_successor, 'replayed', false);
END $$;
GRANT EXECUTE ON FUNCTION app_auth.rotate_refresh(text,text) TO authenticator;

-- The first request seen with a successor's store token: the pair is in use from then on.
CREATE OR REPLACE FUNCTION app_auth.note_access_use(p_access_jti text) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  UPDATE app_private.refresh_tokens SET access_used_at = now()
  WHERE access_jtis @> ARRAY[p_access_jti] AND access_used_at IS NULL
$$;
GRANT EXECUTE ON FUNCTION app_auth.note_access_use(text) TO authenticator;

-- Store tokens of successor pairs not seen yet and not expired (12 h), for a gateway that starts.
CREATE OR REPLACE FUNCTION app_auth.unused_access_tokens()
RETURNS TABLE (access_jti text, expires_at bigint)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT j.jti, extract(epoch FROM r.access_issued_at + interval '12 hours')::bigint
  FROM app_private.refresh_tokens r CROSS JOIN LATERAL unnest(r.access_jtis) AS j(jti)
  WHERE r.access_used_at IS NULL AND r.rotated_at IS NULL
    AND r.revoked_at IS NULL AND r.access_issued_at > now() - interval '12 hours'
$$;
GRANT EXECUTE ON FUNCTION app_auth.unused_access_tokens() TO authenticator;
