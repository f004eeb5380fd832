-- Support for the gateway's /api/auth endpoints. The gateway calls these as its own login role,
-- outside any per-request role; callers of the REST surface never reach them.
SET LOCAL ROLE backend_owner;

CREATE TABLE app_private.refresh_tokens (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES public.user_accounts (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  -- Only the SHA-256 of the token is kept; the token itself leaves with the answer.
  token_hash text NOT NULL UNIQUE,
  client_label text,
  issued_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  rotated_at timestamptz,
  revoked_at timestamptz
);
CREATE INDEX refresh_tokens_user_idx ON app_private.refresh_tokens (user_id);

CREATE FUNCTION app_private.token_digest(p_token text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT encode(extensions.digest(convert_to(p_token, 'UTF8'), 'sha256'), 'hex')
$$;

CREATE FUNCTION app_auth.check_login(p_phone text, p_password text) RETURNS jsonb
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

CREATE FUNCTION app_auth.can_use_store(p_user uuid, p_store uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_user IS NOT NULL AND p_store IS NOT NULL AND (
    EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user)
    OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user))
$$;

CREATE FUNCTION app_auth.issue_refresh(p_user uuid, p_store uuid, p_client_label text) RETURNS text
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

-- 200 with a new token; 409 when this token was rotated under 30 s ago (a parallel refresh of
-- the same device won); 401 for anything else that cannot be renewed.
CREATE FUNCTION app_auth.rotate_refresh(p_token text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  t app_private.refresh_tokens;
BEGIN
  IF p_token IS NULL OR NOT starts_with(p_token, 'mvr_') THEN
    RETURN jsonb_build_object('status', 401);
  END IF;
  SELECT * INTO t FROM app_private.refresh_tokens
  WHERE token_hash = app_private.token_digest(p_token) FOR UPDATE;
  IF NOT FOUND OR t.revoked_at IS NOT NULL THEN
    RETURN jsonb_build_object('status', 401);
  END IF;
  IF t.rotated_at IS NOT NULL THEN
    RETURN jsonb_build_object('status', CASE WHEN t.rotated_at > now() - interval '30 seconds' THEN 409 ELSE 401 END);
  END IF;
  IF t.expires_at <= now() THEN
    RETURN jsonb_build_object('status', 401);
  END IF;
  IF NOT app_auth.can_use_store(t.user_id, t.store_id) THEN
    UPDATE app_private.refresh_tokens SET revoked_at = now() WHERE id = t.id;
    RETURN jsonb_build_object('status', 401);
  END IF;
  UPDATE app_private.refresh_tokens SET rotated_at = now() WHERE id = t.id;
  RETURN jsonb_build_object('status', 200, 'user_id', t.user_id, 'store_id', t.store_id,
    'refresh_token', app_auth.issue_refresh(t.user_id, t.store_id, t.client_label));
END $$;

CREATE FUNCTION app_auth.revoke_refresh(p_token text) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  UPDATE app_private.refresh_tokens SET revoked_at = now()
  WHERE token_hash = app_private.token_digest(coalesce(p_token, '')) AND revoked_at IS NULL
$$;

GRANT EXECUTE ON FUNCTION app_auth.check_login(text, text), app_auth.can_use_store(uuid, uuid),
  app_auth.issue_refresh(uuid, uuid, text), app_auth.rotate_refresh(text),
  app_auth.revoke_refresh(text) TO authenticator;
