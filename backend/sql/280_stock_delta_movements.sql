-- A stock change given a reason (an adjustment from the stock list) books its ledger row in the
-- same transaction as the stock, so the history never misses a change the stock shows. The row
-- holds the change actually applied: at the limits the stock is clamped and the row says so.
SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION public.apply_stock_delta_v1(p_store_id uuid, p_product_id uuid, p_delta numeric,
                                                       p_reason text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_old numeric;
  v_stock numeric;
  v_reason text := nullif(trim(coalesce(p_reason, '')), '');
  v_movement uuid;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF p_delta IS NULL THEN
    RETURN app_private.fail('INVALID_DELTA', 'Số lượng thay đổi không hợp lệ.');
  END IF;
  -- The row lock serialises concurrent changes, each adds to the stock it finds.
  SELECT stock_qty INTO v_old FROM public.products
  WHERE id = p_product_id AND store_id = p_store_id
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('NOT_FOUND', 'Không tìm thấy sản phẩm.');
  END IF;
  UPDATE public.products
  SET stock_qty = round(least(greatest(stock_qty + p_delta, -9999999), 9999999), 3),
      updated_at = app.now_ms()
  WHERE id = p_product_id
  RETURNING stock_qty INTO v_stock;
  IF v_reason IS NOT NULL AND v_stock <> v_old THEN
    INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_by)
    VALUES (p_store_id, p_product_id, v_stock - v_old, v_reason, nullif(p_note, ''), app.uid())
    RETURNING id INTO v_movement;
  END IF;
  RETURN jsonb_build_object('success', true, 'new_stock', v_stock, 'movement_id', v_movement);
END $$;
