-- Sign-in, registration and account maintenance. Every function trims the passwords it is
-- given (the device sends some trimmed and some as typed) and normalises phones as the device does.
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app_private.hash_secret(p_secret text) RETURNS text
LANGUAGE sql VOLATILE AS $$
  SELECT extensions.crypt(p_secret, extensions.gen_salt('bf'))
$$;

CREATE FUNCTION app_private.secret_matches(p_secret text, p_hash text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT p_hash IS NOT NULL AND extensions.crypt(p_secret, p_hash) = p_hash
$$;

-- 'ok', 'must_change' (a valid temporary password, or the password while a change is due),
-- 'temp_expired' or 'wrong'.
CREATE FUNCTION app_private.password_outcome(p_user uuid, p_password text) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  c app_private.user_credentials;
BEGIN
  SELECT * INTO c FROM app_private.user_credentials WHERE user_id = p_user;
  IF NOT FOUND THEN
    RETURN 'wrong';
  END IF;
  IF app_private.secret_matches(p_password, c.password_hash) THEN
    RETURN CASE WHEN c.must_change_password THEN 'must_change' ELSE 'ok' END;
  END IF;
  IF app_private.secret_matches(p_password, c.temp_password_hash) THEN
    RETURN CASE WHEN c.temp_password_expires_at IS NOT NULL AND c.temp_password_expires_at <= now()
                THEN 'temp_expired' ELSE 'must_change' END;
  END IF;
  RETURN 'wrong';
END $$;

-- Shared by the sign-in function and the token endpoint: the rate limit counts failures per
-- phone in p_bucket (10 per 15 minutes). Answers {outcome, user_id, display_name, phone}, outcome
-- one of ok, must_change, temp_expired, wrong, not_found, empty, rate_limited.
CREATE FUNCTION app_private.check_credentials(p_bucket text, p_phone text, p_password text)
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
  END IF;
  RETURN jsonb_build_object('outcome', v_outcome, 'user_id', v_user.id,
                            'display_name', v_user.display_name, 'phone', v_user.phone);
END $$;

CREATE FUNCTION app_private.fail(p_code text, p_message text) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('success', false, 'error_code', p_code, 'message', p_message)
$$;

CREATE FUNCTION app_private.rate_limit_message() RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT 'Bạn đã thử quá nhiều lần. Vui lòng thử lại sau ít phút.' $$;

-- Memberships first, then owned stores not listed.
CREATE FUNCTION app_private.stores_of(p_user uuid) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT coalesce(jsonb_agg(x.obj ORDER BY x.ord, x.created_at, x.store_id), '[]'::jsonb)
  FROM (
    SELECT 0 AS ord, m.created_at, s.id AS store_id,
           jsonb_build_object('store_id', s.id, 'store_name', s.name, 'store_code', s.store_code,
                              'role', m.role, 'is_owner', m.is_owner) AS obj
    FROM public.store_members m JOIN public.stores s ON s.id = m.store_id
    WHERE m.user_id = p_user
    UNION ALL
    SELECT 1, s.created_at, s.id,
           jsonb_build_object('store_id', s.id, 'store_name', s.name, 'store_code', s.store_code,
                              'role', 'owner', 'is_owner', true)
    FROM public.stores s
    WHERE s.owner_user_id = p_user
      AND NOT EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = s.id AND m.user_id = p_user)
  ) x
$$;

CREATE FUNCTION public.verify_user_login_v4(p_phone text, p_password text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v jsonb := app_private.check_credentials('login', p_phone, p_password);
BEGIN
  CASE v ->> 'outcome'
    WHEN 'empty' THEN
      RETURN app_private.fail('INVALID_CREDENTIALS', 'Số điện thoại hoặc mật khẩu không chính xác.');
    WHEN 'rate_limited' THEN
      RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
    WHEN 'not_found' THEN
      RETURN app_private.fail('USER_NOT_FOUND', 'Số điện thoại chưa được đăng ký.');
    WHEN 'wrong' THEN
      RETURN app_private.fail('WRONG_PASSWORD', 'Mật khẩu không chính xác.');
    WHEN 'must_change' THEN
      RETURN app_private.fail('MUST_CHANGE_PASSWORD', 'Vui lòng đặt mật khẩu mới trước khi đăng nhập.');
    WHEN 'temp_expired' THEN
      RETURN app_private.fail('TEMP_PASSWORD_EXPIRED', 'Mật khẩu tạm đã hết hạn. Vui lòng liên hệ chủ quán để được cấp lại.');
    ELSE
      RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đăng nhập thành công.',
        'user_id', v -> 'user_id', 'display_name', v -> 'display_name', 'phone', v -> 'phone',
        'stores', app_private.stores_of((v ->> 'user_id')::uuid));
  END CASE;
END $$;

CREATE FUNCTION public.register_user_account_v4(p_phone text, p_password text, p_display_name text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_phone text := app.normalize_phone(p_phone);
  v_password text := app.trim_ws(coalesce(p_password, ''));
  v_name text := app.trim_ws(coalesce(p_display_name, ''));
  v_id uuid;
BEGIN
  IF char_length(v_phone) < 8 THEN
    RETURN app_private.fail('INVALID_PHONE', 'Số điện thoại không hợp lệ.');
  END IF;
  IF char_length(v_password) < 8 THEN
    RETURN app_private.fail('PASSWORD_TOO_SHORT', 'Mật khẩu phải từ 8 ký tự trở lên.');
  END IF;
  IF v_name = '' THEN
    RETURN app_private.fail('NAME_REQUIRED', 'Vui lòng nhập tên của bạn.');
  END IF;
  IF app.rate_exceeded('login', v_phone, 10, interval '15 minutes') THEN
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
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đăng ký thành công.',
                            'user_id', v_id, 'phone', v_phone, 'display_name', v_name);
END $$;

CREATE FUNCTION public.change_temp_password_v1(p_phone text, p_temp_password text, p_new_password text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_new text := app.trim_ws(coalesce(p_new_password, ''));
  v jsonb;
BEGIN
  IF char_length(v_new) < 8 THEN
    RETURN app_private.fail('PASSWORD_TOO_SHORT', 'Mật khẩu mới phải từ 8 ký tự trở lên.');
  END IF;
  IF char_length(v_new) > 72 THEN
    RETURN app_private.fail('PASSWORD_TOO_LONG', 'Mật khẩu mới tối đa 72 ký tự.');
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
      RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đã đặt mật khẩu mới');
    ELSE
      -- Also an account without a pending change: this path only replaces temporary passwords.
      RETURN app_private.fail('INVALID_CREDENTIALS', 'Mật khẩu tạm không đúng.');
  END CASE;
END $$;

CREATE FUNCTION public.change_user_password_v4(p_old_password text, p_new_password text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_old text := app.trim_ws(coalesce(p_old_password, ''));
  v_new text := app.trim_ws(coalesce(p_new_password, ''));
  v_hash text;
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
  SELECT password_hash INTO v_hash FROM app_private.user_credentials WHERE user_id = v_uid FOR UPDATE;
  IF NOT app_private.secret_matches(v_old, v_hash) THEN
    RETURN app_private.fail('WRONG_PASSWORD', 'Mật khẩu hiện tại không đúng');
  END IF;
  UPDATE app_private.user_credentials
  SET password_hash = app_private.hash_secret(v_new), must_change_password = false,
      password_changed_at = now()
  WHERE user_id = v_uid;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đổi mật khẩu thành công');
END $$;

CREATE FUNCTION public.update_my_display_name_v4(p_display_name text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_name text := app.trim_ws(coalesce(p_display_name, ''));
BEGIN
  IF v_uid IS NULL OR NOT EXISTS (SELECT 1 FROM public.user_accounts WHERE id = v_uid) THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  IF char_length(v_name) < 1 OR char_length(v_name) > 50 THEN
    RETURN app_private.fail('INVALID_NAME', 'Tên hiển thị phải từ 1 đến 50 ký tự.');
  END IF;
  UPDATE public.user_accounts SET display_name = v_name WHERE id = v_uid;
  UPDATE public.store_members SET display_name = v_name WHERE user_id = v_uid;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đã đổi tên hiển thị',
                            'display_name', v_name);
END $$;

CREATE FUNCTION public.has_user_quick_pin_v4() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  RETURN jsonb_build_object('success', true, 'has_quick_pin',
    EXISTS (SELECT 1 FROM app_private.user_credentials WHERE user_id = v_uid AND quick_pin_hash IS NOT NULL));
END $$;

CREATE FUNCTION public.set_user_quick_pin_v4(p_pin text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_pin text := app.trim_ws(coalesce(p_pin, ''));
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  IF v_pin !~ '^[0-9]{6}$' THEN
    RETURN app_private.fail('INVALID_PIN', 'Mã PIN phải gồm đúng 6 chữ số.');
  END IF;
  UPDATE app_private.user_credentials SET quick_pin_hash = app_private.hash_secret(v_pin)
  WHERE user_id = v_uid;
  IF NOT FOUND THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đã lưu mã PIN.');
END $$;

-- The approver is an owner or manager of the store whose PIN matches, not the caller.
CREATE FUNCTION public.verify_manager_quick_pin_v4(p_store_id uuid, p_pin text) RETURNS jsonb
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

GRANT EXECUTE ON FUNCTION public.verify_user_login_v4(text, text),
  public.register_user_account_v4(text, text, text),
  public.change_temp_password_v1(text, text, text) TO anon, authenticated;
GRANT EXECUTE ON FUNCTION public.change_user_password_v4(text, text),
  public.update_my_display_name_v4(text), public.has_user_quick_pin_v4(),
  public.set_user_quick_pin_v4(text), public.verify_manager_quick_pin_v4(uuid, text) TO authenticated;
