-- Hiding products in one batch, and stock changes applied on the server so that two devices
-- adding stock at the same time lose neither change.
SET LOCAL ROLE backend_owner;

CREATE FUNCTION public.batch_soft_delete_products_v1(p_store_id uuid, p_product_ids uuid[])
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_deleted int;
BEGIN
  IF NOT app.is_member(p_store_id) OR NOT (app.is_manager(p_store_id) OR app.member_can('kho.delete_item')) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không có quyền xoá sản phẩm kho.');
  END IF;
  UPDATE public.products
  SET is_deleted = true, is_active = false, updated_at = app.now_ms()
  WHERE store_id = p_store_id AND id = ANY (coalesce(p_product_ids, '{}')) AND NOT is_deleted;
  GET DIAGNOSTICS v_deleted = ROW_COUNT;
  RETURN jsonb_build_object('success', true, 'deleted', v_deleted);
END $$;

CREATE FUNCTION public.apply_stock_delta_v1(p_store_id uuid, p_product_id uuid, p_delta numeric,
                                            p_reason text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_stock numeric;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF p_delta IS NULL THEN
    RETURN app_private.fail('INVALID_DELTA', 'Số lượng thay đổi không hợp lệ.');
  END IF;
  -- One statement: the row lock serialises concurrent changes, each adds to the stock it finds.
  UPDATE public.products
  SET stock_qty = round(least(greatest(stock_qty + p_delta, -9999999), 9999999), 3),
      updated_at = app.now_ms()
  WHERE id = p_product_id AND store_id = p_store_id
  RETURNING stock_qty INTO v_stock;
  IF NOT FOUND THEN
    RETURN app_private.fail('NOT_FOUND', 'Không tìm thấy sản phẩm.');
  END IF;
  RETURN jsonb_build_object('success', true, 'new_stock', v_stock);
END $$;

REVOKE EXECUTE ON FUNCTION public.batch_soft_delete_products_v1(uuid, uuid[]),
  public.apply_stock_delta_v1(uuid, uuid, numeric, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.batch_soft_delete_products_v1(uuid, uuid[]),
  public.apply_stock_delta_v1(uuid, uuid, numeric, text, text) TO authenticated;
