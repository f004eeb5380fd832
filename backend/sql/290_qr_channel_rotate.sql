-- Renewing a channel's code: a code that someone floods is replaced by a fresh random one, the
-- lock is lifted, and the guests' requests still waiting on the old code expire, so the old
-- poster answers INVALID_QR from then on. Owners and managers only, as switching a channel.
SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION public.rotate_qr_channel_v4(p_store_id uuid, p_type text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_type text := upper(app.trim_ws(coalesce(p_type, '')));
  c public.qr_channels;
BEGIN
  IF p_store_id IS NULL OR p_store_id IS DISTINCT FROM app.store_id() THEN
    RETURN app_private.fail('WRONG_STORE', 'Mã QR này thuộc về một cửa hàng khác.');
  END IF;
  IF NOT (app.is_member(p_store_id) AND app.is_manager(p_store_id)) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF v_type NOT IN ('TABLE_SHARED', 'COUNTER_TAKEAWAY') THEN
    RETURN app_private.fail('INVALID_CHANNEL_TYPE', 'Loại kênh gọi món không hợp lệ.');
  END IF;
  SELECT * INTO c FROM public.qr_channels q WHERE q.store_id = p_store_id AND q.type = v_type FOR UPDATE;
  IF c.id IS NULL THEN
    RETURN app_private.fail('INVALID_STATE', 'Kênh gọi món QR này chưa được bật.');
  END IF;
  UPDATE public.qr_requests SET status = 'expired', updated_at = now()
  WHERE channel_id = c.id AND status IN ('submitted', 'claimed');
  UPDATE public.qr_channels SET channel_code = app_private.qr_random_code(18), locked_at = NULL, locked_reason = NULL
  WHERE id = c.id RETURNING * INTO c;
  RETURN app_private.qr_ok(to_jsonb(c));
END $$;

REVOKE EXECUTE ON FUNCTION public.rotate_qr_channel_v4(uuid, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.rotate_qr_channel_v4(uuid, text) TO authenticated;
