-- A refresh whose answer was lost must not log the device out. The rotated token keeps its 409
-- for 30 s (a parallel refresh of the device won); after that, while its successor pair is
-- unused (successor refresh token never presented, successor store token never seen), it is
-- answered again with that same successor refresh token and a freshly signed store token. The
-- successor is derived from the token it replaces with a key of this database, so it is never
-- stored in the clear.
SET LOCAL ROLE backend_owner;

ALTER TABLE app_private.refresh_tokens
  ADD COLUMN parent_id uuid REFERENCES app_private.refresh_tokens (id) ON DELETE SET NULL,
  -- Ids of the store tokens signed for this pair (one more at each answer given again).
  ADD COLUMN access_jtis text[] NOT NULL DEFAULT '{}',
  ADD COLUMN access_issued_at timestamptz,
  ADD COLUMN access_used_at timestamptz;
CREATE UNIQUE INDEX refresh_tokens_parent_idx ON app_private.refresh_tokens (parent_id) WHERE parent_id IS NOT NULL;
CREATE INDEX refresh_tokens_access_jtis_idx ON app_private.refresh_tokens USING gin (access_jtis);

CREATE TABLE app_private.refresh_key (
  id boolean PRIMARY KEY DEFAULT true CHECK (id),
  key bytea NOT NULL
);
INSERT INTO app_private.refresh_key (key) VALUES (extensions.gen_random_bytes(32));

CREATE FUNCTION app_private.successor_token(p_token text) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT 'mvr_' || encode(extensions.hmac(convert_to(p_token, 'UTF8'), k.key, 'sha256'), 'hex')
  FROM app_private.refresh_key k
$$;

DROP FUNCTION app_auth.rotate_refresh(text);

-- p_access_jti: the id of the store token the gateway signs with the answer, so that its first
-- use can mark the pair used.
CREATE FUNCTION app_auth.rotate_refresh(p_token text, p_access_jti text DEFAULT NULL) RETURNS jsonb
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

-- The first request seen with a successor's store token: the pair is in use from then on.
CREATE FUNCTION app_auth.note_access_use(p_access_jti text) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  UPDATE app_private.refresh_tokens SET access_used_at = now()
  WHERE access_jtis @> ARRAY[p_access_jti] AND access_used_at IS NULL
$$;

-- Store tokens of successor pairs not seen yet and not expired (12 h), for a gateway that starts.
CREATE FUNCTION app_auth.unused_access_tokens()
RETURNS TABLE (access_jti text, expires_at bigint)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT j.jti, extract(epoch FROM r.access_issued_at + interval '12 hours')::bigint
  FROM app_private.refresh_tokens r CROSS JOIN LATERAL unnest(r.access_jtis) AS j(jti)
  WHERE r.access_used_at IS NULL AND r.rotated_at IS NULL
    AND r.revoked_at IS NULL AND r.access_issued_at > now() - interval '12 hours'
$$;

GRANT EXECUTE ON FUNCTION app_auth.rotate_refresh(text, text), app_auth.note_access_use(text),
  app_auth.unused_access_tokens() TO authenticator;
