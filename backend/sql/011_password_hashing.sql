-- Passwords and PINs are hashed with bcrypt at cost 10 (the installation may raise it; test
-- databases lower it for speed). A hash of a lower cost is made again at the next good sign-in.
SET LOCAL ROLE backend_owner;

CREATE TABLE app_private.security_settings (
  id boolean PRIMARY KEY DEFAULT true CHECK (id),
  bcrypt_cost int NOT NULL DEFAULT 10 CHECK (bcrypt_cost BETWEEN 4 AND 15)
);
INSERT INTO app_private.security_settings DEFAULT VALUES;

CREATE FUNCTION app_private.bcrypt_cost() RETURNS int
LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT bcrypt_cost FROM app_private.security_settings), 10)
$$;

CREATE OR REPLACE FUNCTION app_private.hash_secret(p_secret text) RETURNS text
LANGUAGE sql VOLATILE AS $$
  SELECT extensions.crypt(p_secret, extensions.gen_salt('bf', app_private.bcrypt_cost()))
$$;

-- The cost a bcrypt hash was made with ("$2a$06$..." is 6); 0 for anything else.
CREATE FUNCTION app_private.hash_cost(p_hash text) RETURNS int
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce((substring(p_hash FROM '^\$2[abxy]?\$([0-9]{2})\$'))::int, 0)
$$;

CREATE FUNCTION app_private.needs_rehash(p_hash text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT p_hash IS NOT NULL AND app_private.hash_cost(p_hash) < app_private.bcrypt_cost()
$$;

CREATE OR REPLACE FUNCTION app_private.check_credentials(p_bucket text, p_phone text, p_password text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_phone text := app.normalize_phone(p_phone);
  v_password text := app.trim_ws(coalesce(p_password, ''));
  v_user public.user_accounts;
  v_outcome text;
BEGIN
  IF v_phone = '' OR v_password = '' THEN
    RETURN jsonb_build_object('outcome', 'empty');
  END IF;
  IF app.rate_exceeded(p_bucket, v_phone, 10, interval '15 minutes') THEN
    RETURN jsonb_build_object('outcome', 'rate_limited');
  END IF;
  SELECT * INTO v_user FROM public.user_accounts WHERE phone = v_phone;
  IF NOT FOUND THEN
    PERFORM app.hit_rate(p_bucket, v_phone, 10, interval '15 minutes');
    RETURN jsonb_build_object('outcome', 'not_found');
  END IF;
  v_outcome := app_private.password_outcome(v_user.id, v_password);
  IF v_outcome = 'wrong' THEN
    PERFORM app.hit_rate(p_bucket, v_phone, 10, interval '15 minutes');
  ELSIF v_outcome = 'ok' THEN
    UPDATE app_private.user_credentials SET password_hash = app_private.hash_secret(v_password)
    WHERE user_id = v_user.id AND app_private.needs_rehash(password_hash);
  END IF;
  RETURN jsonb_build_object('outcome', v_outcome, 'user_id', v_user.id,
                            'display_name', v_user.display_name, 'phone', v_user.phone);
END $$;

-- The approver is an owner or manager of the store whose PIN matches, not the caller.
CREATE OR REPLACE FUNCTION public.verify_manager_quick_pin_v4(p_store_id uuid, p_pin text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_pin text := app.trim_ws(coalesce(p_pin, ''));
  v_subject text := app.uid()::text || ':' || p_store_id::text;
  v_id uuid;
  v_name text;
  v_candidate record;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  IF v_pin !~ '^[0-9]{6}$' THEN
    RETURN app_private.fail('INVALID_PIN', 'Mã PIN phải gồm đúng 6 chữ số.');
  END IF;
  IF app.rate_exceeded('pin', v_subject, 5, interval '15 minutes') THEN
    RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
  END IF;
  -- bcrypt runs only on the store's approvers, never across every account.
  FOR v_candidate IN
    SELECT c.user_id, c.quick_pin_hash
    FROM app_private.user_credentials c
    WHERE c.quick_pin_hash IS NOT NULL
      AND c.user_id IN (SELECT s.owner_user_id FROM public.stores s WHERE s.id = p_store_id
                        UNION
                        SELECT m.user_id FROM public.store_members m
                        WHERE m.store_id = p_store_id
                          AND (m.is_owner OR app.canonical_role(m.role) IN ('owner', 'manager')))
    ORDER BY c.user_id
  LOOP
    IF app_private.secret_matches(v_pin, v_candidate.quick_pin_hash) THEN
      v_id := v_candidate.user_id;
      IF app_private.needs_rehash(v_candidate.quick_pin_hash) THEN
        UPDATE app_private.user_credentials SET quick_pin_hash = app_private.hash_secret(v_pin) WHERE user_id = v_id;
      END IF;
      EXIT;
    END IF;
  END LOOP;
  IF v_id IS NULL THEN
    PERFORM app.hit_rate('pin', v_subject, 5, interval '15 minutes');
    RETURN app_private.fail('WRONG_PIN', 'Mã PIN không đúng.');
  END IF;
  SELECT coalesce(nullif(app.trim_ws(sm.name), ''), nullif(app.trim_ws(m.display_name), ''), a.display_name)
  INTO v_name
  FROM public.user_accounts a
  LEFT JOIN public.store_members m ON m.store_id = p_store_id AND m.user_id = a.id
  LEFT JOIN public.staff_members sm ON sm.store_id = p_store_id AND sm.id = a.id
  WHERE a.id = v_id;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'manager_id', v_id,
                            'manager_name', v_name);
END $$;
