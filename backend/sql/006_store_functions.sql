-- Creating a store (with its defaults, in the same transaction) and joining one by its code.
SET LOCAL ROLE backend_owner;

-- "MV-" and four of A-Z0-9, drawn without modulo bias.
CREATE FUNCTION app_private.random_store_code() RETURNS text
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_alphabet constant text := 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  v_code text := 'MV-';
  v_byte int;
BEGIN
  WHILE char_length(v_code) < 7 LOOP
    v_byte := get_byte(extensions.gen_random_bytes(1), 0);
    IF v_byte < 252 THEN
      v_code := v_code || substr(v_alphabet, v_byte % 36 + 1, 1);
    END IF;
  END LOOP;
  RETURN v_code;
END $$;

CREATE FUNCTION app_private.seed_store_defaults(p_store uuid) RETURNS void
LANGUAGE sql VOLATILE AS $$
  INSERT INTO public.finance_categories (store_id, name, type, icon, is_system) VALUES
    (p_store, 'Doanh thu bán hàng', 'income', '🛒', true),
    (p_store, 'Thu khác', 'income', '💰', false),
    (p_store, 'Nhập hàng', 'expense', '📦', true),
    (p_store, 'Điện - Nước', 'expense', '💡', false),
    (p_store, 'Thuê mặt bằng', 'expense', '🏠', false),
    (p_store, 'Lương nhân viên', 'expense', '👷', false),
    (p_store, 'Marketing', 'expense', '📣', false),
    (p_store, 'Chi khác', 'expense', '💸', false);
  INSERT INTO public.app_settings (store_id, key, value) VALUES
    (p_store, 'loyalty_rate', '10000'),
    (p_store, 'receipt_enabled', 'false'),
    (p_store, 'tax_rate', '0'),
    (p_store, 'module_config_v2', '["pos","report","finance","kho"]');
  INSERT INTO public.store_roles (store_id, name, icon, color, modules, sort_order) VALUES
    (p_store, 'Thu ngân', 'point_of_sale', '#1E40AF', '["pos","ban","report"]', 0),
    (p_store, 'Nhân viên', 'person', '#065F46', '["ban"]', 1),
    (p_store, 'Bếp', 'kitchen', '#92400E', '["kitchen","ban"]', 2);
$$;

CREATE FUNCTION public.create_store_with_owner_v4(p_store_name text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_name text := app.trim_ws(coalesce(p_store_name, ''));
  v_account public.user_accounts;
  v_store public.stores;
  v_try int := 0;
BEGIN
  SELECT * INTO v_account FROM public.user_accounts WHERE id = v_uid;
  IF v_uid IS NULL OR NOT FOUND THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Phiên đăng nhập không hợp lệ. Vui lòng đăng nhập lại.');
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
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Tạo quán thành công.',
                            'store_id', v_store.id, 'store_code', v_store.store_code,
                            'store_name', v_store.name);
END $$;

CREATE FUNCTION public.join_store_by_code_v4(p_store_code text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_code text := upper(app.trim_ws(coalesce(p_store_code, '')));
  v_account public.user_accounts;
  v_store public.stores;
  v_member public.store_members;
BEGIN
  SELECT * INTO v_account FROM public.user_accounts WHERE id = v_uid;
  IF v_uid IS NULL OR NOT FOUND OR NOT app.is_onboarding() THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tham gia quán.');
  END IF;
  IF v_code !~ '^MV-[A-Z0-9]{4}$' THEN
    RETURN app_private.fail('INVALID_STORE_CODE', 'Mã quán không đúng định dạng (Ví dụ: MV-ABCD).');
  END IF;
  -- Codes are short enough to guess: every lookup counts.
  IF NOT app.hit_rate('join_code', v_uid::text, 10, interval '1 hour') THEN
    RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
  END IF;
  SELECT * INTO v_store FROM public.stores WHERE store_code = v_code;
  IF NOT FOUND THEN
    RETURN app_private.fail('STORE_NOT_FOUND', 'Không tìm thấy quán với mã này.');
  END IF;
  INSERT INTO public.store_members (store_id, user_id, role, is_owner, display_name)
  VALUES (v_store.id, v_uid, CASE WHEN v_store.owner_user_id = v_uid THEN 'owner' ELSE 'waiter' END,
          v_store.owner_user_id = v_uid, v_account.display_name)
  ON CONFLICT (store_id, user_id) DO NOTHING;
  SELECT * INTO v_member FROM public.store_members WHERE store_id = v_store.id AND user_id = v_uid;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Tham gia quán thành công.',
                            'store_id', v_store.id, 'store_code', v_store.store_code,
                            'store_name', v_store.name, 'role', v_member.role,
                            'is_owner', v_member.is_owner);
END $$;

GRANT EXECUTE ON FUNCTION public.create_store_with_owner_v4(text), public.join_store_by_code_v4(text)
  TO authenticated;
