-- Calls that create or change something take a request key, so that a retry after a lost
-- answer gets the first answer back (is_replay true) instead of a second store or a refusal for
-- work that was done. One defaulted parameter per function keeps the old calls valid (two
-- overloads would be ambiguous behind a real PostgREST). Registration is also limited per
-- client address, which the gateway passes in request.headers.
SET LOCAL ROLE backend_owner;

-- The kept answer of (scope, subject, key) after taking the key's lock for this transaction,
-- or NULL. The subject is the store, the account, or for anonymous calls a value derived from
-- the phone, so that a key alone never replays someone else's answer.
CREATE FUNCTION app_private.replay(p_scope text, p_subject uuid, p_key text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_result jsonb;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtextextended(p_scope || ':' || p_subject::text || ':' || p_key, 0));
  SELECT result INTO v_result FROM app_private.idempotency
  WHERE scope = p_scope AND store_id = p_subject AND key = p_key;
  RETURN CASE WHEN v_result IS NULL THEN NULL ELSE v_result || jsonb_build_object('is_replay', true) END;
END $$;

CREATE FUNCTION app_private.remember(p_scope text, p_subject uuid, p_key text, p_result jsonb) RETURNS jsonb
LANGUAGE sql VOLATILE AS $$
  INSERT INTO app_private.idempotency (scope, store_id, key, result)
  VALUES (p_scope, p_subject, p_key, p_result)
  ON CONFLICT DO NOTHING;
  SELECT p_result;
$$;

-- A usable key (trimmed, 1 to 200 characters) or NULL.
CREATE FUNCTION app_private.request_key(p_key text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN char_length(app.trim_ws(coalesce(p_key, ''))) BETWEEN 1 AND 200
              THEN app.trim_ws(p_key) END
$$;

CREATE FUNCTION app_private.phone_subject(p_phone text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$ SELECT md5('phone:' || p_phone)::uuid $$;

-- The address the request came from, as the gateway (or the hosted edge) put it into the
-- request headers; NULL outside a request.
CREATE FUNCTION app.client_address() RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT nullif(app.trim_ws(split_part(
    coalesce(nullif(current_setting('request.headers', true), '')::json ->> 'x-forwarded-for', ''), ',', 1)), '')
$$;
GRANT EXECUTE ON FUNCTION app.client_address() TO anon, authenticated;

-- Stores -----------------------------------------------------------------------------------

DROP FUNCTION public.create_store_with_owner_v4(text);

CREATE FUNCTION public.create_store_with_owner_v4(p_store_name text, p_request_key text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_name text := app.trim_ws(coalesce(p_store_name, ''));
  v_key text := app_private.request_key(p_request_key);
  v_account public.user_accounts;
  v_store public.stores;
  v_try int := 0;
  v_replay jsonb;
  v_answer jsonb;
BEGIN
  SELECT * INTO v_account FROM public.user_accounts WHERE id = v_uid;
  IF v_uid IS NULL OR NOT FOUND THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Phiên đăng nhập không hợp lệ. Vui lòng đăng nhập lại.');
  END IF;
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('create_store', v_uid, v_key);
    IF v_replay IS NOT NULL THEN
      RETURN v_replay;
    END IF;
  END IF;
  IF char_length(v_name) < 1 OR char_length(v_name) > 80 THEN
    RETURN app_private.fail('INVALID_STORE_NAME', 'Tên quán phải từ 1 đến 80 ký tự.');
  END IF;
  LOOP
    v_try := v_try + 1;
    BEGIN
      INSERT INTO public.stores (name, store_code, owner_user_id)
      VALUES (v_name, app_private.random_store_code(), v_uid)
      RETURNING * INTO v_store;
      EXIT;
    EXCEPTION WHEN unique_violation THEN
      IF v_try >= 50 THEN
        RAISE;
      END IF;
    END;
  END LOOP;
  INSERT INTO public.store_members (store_id, user_id, role, is_owner, display_name)
  VALUES (v_store.id, v_uid, 'owner', true, v_account.display_name);
  PERFORM app_private.seed_store_defaults(v_store.id);
  v_answer := jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Tạo quán thành công.',
                                 'store_id', v_store.id, 'store_code', v_store.store_code,
                                 'store_name', v_store.name);
  IF v_key IS NOT NULL THEN
    PERFORM app_private.remember('create_store', v_uid, v_key, v_answer);
  END IF;
  RETURN v_answer;
END $$;

GRANT EXECUTE ON FUNCTION public.create_store_with_owner_v4(text, text) TO authenticated;

-- Accounts ---------------------------------------------------------------------------------

-- A database that already has the unkeyed registration (with or without the phone and name
-- checks) gets this one, which keeps those checks.
DROP FUNCTION public.register_user_account_v4(text, text, text);

CREATE FUNCTION public.register_user_account_v4(p_phone text, p_password text, p_display_name text,
                                                p_request_key text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_phone text := app.normalize_phone(p_phone);
  v_password text := app.trim_ws(coalesce(p_password, ''));
  v_name text := app.trim_ws(coalesce(p_display_name, ''));
  v_key text := app_private.request_key(p_request_key);
  v_address text := app.client_address();
  v_id uuid;
  v_replay jsonb;
  v_answer jsonb;
BEGIN
  IF char_length(v_phone) < 8 OR v_phone !~ '^\+?[0-9]+$' THEN
    RETURN app_private.fail('INVALID_PHONE', 'Số điện thoại không hợp lệ.');
  END IF;
  IF char_length(v_password) < 8 THEN
    RETURN app_private.fail('PASSWORD_TOO_SHORT', 'Mật khẩu phải từ 8 ký tự trở lên.');
  END IF;
  IF v_name = '' THEN
    RETURN app_private.fail('NAME_REQUIRED', 'Vui lòng nhập tên của bạn.');
  END IF;
  IF char_length(v_name) > 50 THEN
    RETURN app_private.fail('NAME_REQUIRED', 'Tên hiển thị phải từ 1 đến 50 ký tự.');
  END IF;
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('register', app_private.phone_subject(v_phone), v_key);
    IF v_replay IS NOT NULL THEN
      RETURN v_replay;
    END IF;
  END IF;
  IF app.rate_exceeded('login', v_phone, 10, interval '15 minutes')
     OR (v_address IS NOT NULL AND NOT app.hit_rate('register_ip', v_address, 20, interval '1 hour')) THEN
    RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
  END IF;
  BEGIN
    INSERT INTO public.user_accounts (phone, display_name) VALUES (v_phone, v_name) RETURNING id INTO v_id;
  EXCEPTION WHEN unique_violation THEN
    PERFORM app.hit_rate('login', v_phone, 10, interval '15 minutes');
    RETURN app_private.fail('PHONE_ALREADY_EXISTS', 'Số điện thoại này đã có tài khoản. Vui lòng đăng nhập.');
  END;
  INSERT INTO app_private.user_credentials (user_id, password_hash, password_changed_at)
  VALUES (v_id, app_private.hash_secret(v_password), now());
  v_answer := jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đăng ký thành công.',
                                 'user_id', v_id, 'phone', v_phone, 'display_name', v_name);
  IF v_key IS NOT NULL THEN
    PERFORM app_private.remember('register', app_private.phone_subject(v_phone), v_key, v_answer);
  END IF;
  RETURN v_answer;
END $$;

DROP FUNCTION public.change_temp_password_v1(text, text, text);

-- A replay also needs the new password to be the one now set.
CREATE FUNCTION public.change_temp_password_v1(p_phone text, p_temp_password text, p_new_password text,
                                               p_request_key text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_new text := app.trim_ws(coalesce(p_new_password, ''));
  v_key text := app_private.request_key(p_request_key);
  v_subject uuid := app_private.phone_subject(app.normalize_phone(p_phone));
  v_replay jsonb;
  v_answer jsonb;
  v jsonb;
BEGIN
  IF char_length(v_new) < 8 THEN
    RETURN app_private.fail('PASSWORD_TOO_SHORT', 'Mật khẩu mới phải từ 8 ký tự trở lên.');
  END IF;
  IF char_length(v_new) > 72 THEN
    RETURN app_private.fail('PASSWORD_TOO_LONG', 'Mật khẩu mới tối đa 72 ký tự.');
  END IF;
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('change_temp_password', v_subject, v_key);
    IF v_replay IS NOT NULL AND EXISTS (
         SELECT 1 FROM public.user_accounts a JOIN app_private.user_credentials c ON c.user_id = a.id
         WHERE a.phone = app.normalize_phone(p_phone) AND app_private.secret_matches(v_new, c.password_hash)) THEN
      RETURN v_replay;
    END IF;
  END IF;
  v := app_private.check_credentials('login', p_phone, p_temp_password);
  CASE v ->> 'outcome'
    WHEN 'rate_limited' THEN
      RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
    WHEN 'temp_expired' THEN
      RETURN app_private.fail('TEMP_PASSWORD_EXPIRED', 'Mật khẩu tạm đã hết hạn. Vui lòng liên hệ chủ quán để được cấp lại.');
    WHEN 'must_change' THEN
      UPDATE app_private.user_credentials
      SET password_hash = app_private.hash_secret(v_new), temp_password_hash = NULL,
          temp_password_expires_at = NULL, must_change_password = false, password_changed_at = now()
      WHERE user_id = (v ->> 'user_id')::uuid;
      v_answer := jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đã đặt mật khẩu mới');
      IF v_key IS NOT NULL THEN
        PERFORM app_private.remember('change_temp_password', v_subject, v_key, v_answer);
      END IF;
      RETURN v_answer;
    ELSE
      -- Also an account without a pending change: this path only replaces temporary passwords.
      RETURN app_private.fail('INVALID_CREDENTIALS', 'Mật khẩu tạm không đúng.');
  END CASE;
END $$;

DROP FUNCTION public.change_user_password_v4(text, text);

CREATE FUNCTION public.change_user_password_v4(p_old_password text, p_new_password text,
                                               p_request_key text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_old text := app.trim_ws(coalesce(p_old_password, ''));
  v_new text := app.trim_ws(coalesce(p_new_password, ''));
  v_key text := app_private.request_key(p_request_key);
  v_hash text;
  v_replay jsonb;
  v_answer jsonb;
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  IF char_length(v_new) < 8 THEN
    RETURN app_private.fail('PASSWORD_TOO_SHORT', 'Mật khẩu mới phải từ 8 ký tự trở lên');
  END IF;
  IF char_length(v_new) > 72 THEN
    RETURN app_private.fail('PASSWORD_TOO_LONG', 'Mật khẩu mới tối đa 72 ký tự');
  END IF;
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('change_password', v_uid, v_key);
  END IF;
  SELECT password_hash INTO v_hash FROM app_private.user_credentials WHERE user_id = v_uid FOR UPDATE;
  IF v_replay IS NOT NULL AND app_private.secret_matches(v_new, v_hash) THEN
    RETURN v_replay;
  END IF;
  IF NOT app_private.secret_matches(v_old, v_hash) THEN
    RETURN app_private.fail('WRONG_PASSWORD', 'Mật khẩu hiện tại không đúng');
  END IF;
  UPDATE app_private.user_credentials
  SET password_hash = app_private.hash_secret(v_new), must_change_password = false,
      password_changed_at = now()
  WHERE user_id = v_uid;
  v_answer := jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đổi mật khẩu thành công');
  IF v_key IS NOT NULL THEN
    PERFORM app_private.remember('change_password', v_uid, v_key, v_answer);
  END IF;
  RETURN v_answer;
END $$;

GRANT EXECUTE ON FUNCTION public.register_user_account_v4(text, text, text, text),
  public.change_temp_password_v1(text, text, text, text) TO anon, authenticated;
GRANT EXECUTE ON FUNCTION public.change_user_password_v4(text, text, text) TO authenticated;
