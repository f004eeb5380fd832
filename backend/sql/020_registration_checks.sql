-- Registration refuses what would make a broken account: a phone that, once normalised, is not
-- digits (a leading "+" aside), and a display name longer than renaming allows (50 characters).
-- Both answer codes whose message the sign-in screen shows as it is.
SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION public.register_user_account_v4(p_phone text, p_password text, p_display_name text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_phone text := app.normalize_phone(p_phone);
  v_password text := app.trim_ws(coalesce(p_password, ''));
  v_name text := app.trim_ws(coalesce(p_display_name, ''));
  v_id uuid;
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
