-- A member's own new name reaches every place that shows it: the account, the memberships and the
-- staff rows that the staff list, shifts and payroll read.
SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION public.update_my_display_name_v4(p_display_name text) RETURNS jsonb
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
  UPDATE public.staff_members SET name = v_name, updated_at = app.now_ms()
  WHERE id = v_uid AND name IS DISTINCT FROM v_name;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đã đổi tên hiển thị',
                            'display_name', v_name);
END $$;
