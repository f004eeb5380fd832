-- Stock moves only with the right of its flow. The ledger and the production log are written by
-- server functions only; the one member call left on apply_stock_delta_v1 is the catalog's stock
-- edit, which needs the stock screens' right and a request key (a resend after a lost answer
-- changes stock once). Table wastage is booked inside the void that spends its approval, and
-- 'production' comes only from complete_production_order_v1.
SET LOCAL ROLE backend_owner;

DROP POLICY stock_movements_insert ON public.stock_movements;
REVOKE INSERT ON public.stock_movements FROM authenticated;
DROP POLICY production_logs_insert ON public.production_logs;
REVOKE INSERT ON public.production_logs FROM authenticated;

DROP FUNCTION public.apply_stock_delta_v1(uuid, uuid, numeric, text, text);
CREATE FUNCTION public.apply_stock_delta_v1(p_store_id uuid, p_product_id uuid, p_delta numeric,
                                            p_reason text DEFAULT NULL, p_note text DEFAULT NULL,
                                            p_request_key text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_old numeric;
  v_stock numeric;
  v_reason text := nullif(trim(coalesce(p_reason, '')), '');
  v_key text := app_private.request_key(p_request_key);
  v_stored jsonb;
  v_movement uuid;
  v_result jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF NOT app.member_can('kho.edit_quantity') OR app.store_id() IS DISTINCT FROM p_store_id THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền sửa tồn kho.');
  END IF;
  -- Wastage, production and the other flows book their own movements in their own functions.
  IF v_reason IS NOT NULL THEN
    RETURN app_private.fail('REASON_NOT_ALLOWED', 'Thay đổi tồn kho này phải đi qua chức năng riêng của nó.');
  END IF;
  IF v_key IS NULL THEN
    RETURN app_private.fail('INVALID_REQUEST_KEY', 'Thiếu khóa chống ghi trùng.');
  END IF;
  IF p_delta IS NULL THEN
    RETURN app_private.fail('INVALID_DELTA', 'Số lượng thay đổi không hợp lệ.');
  END IF;
  v_stored := app_private.replay('stock_delta', p_store_id, v_key);
  IF v_stored IS NOT NULL THEN
    IF (v_stored ->> 'product_id') IS DISTINCT FROM p_product_id::text THEN
      RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Khóa này đã dùng cho sản phẩm khác.');
    END IF;
    RETURN v_stored;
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
  v_result := jsonb_build_object('success', true, 'new_stock', v_stock, 'movement_id', v_movement,
                                 'product_id', p_product_id, 'is_replay', false);
  RETURN app_private.remember('stock_delta', p_store_id, v_key, v_result);
END $$;
REVOKE EXECUTE ON FUNCTION public.apply_stock_delta_v1(uuid, uuid, numeric, text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.apply_stock_delta_v1(uuid, uuid, numeric, text, text, text) TO authenticated;

-- Table wastage of one voided quantity: the dish's recipe ingredients when it has a recipe with
-- lines, else the dish itself, each movement a 'loss' tied to the session.
CREATE FUNCTION app_private.book_table_wastage(p_store uuid, p_session uuid, p_table text, p_product uuid,
                                               p_product_name text, p_quantity numeric, p_reason text)
RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_recipe uuid;
  v_line record;
  v_take numeric;
  v_old numeric;
  v_new numeric;
  v_note text;
BEGIN
  IF p_product IS NULL OR p_quantity IS NULL OR p_quantity <= 0 THEN
    RETURN;
  END IF;
  SELECT r.id INTO v_recipe FROM public.recipes r
  WHERE r.store_id = p_store AND r.pos_product_id = p_product
    AND EXISTS (SELECT 1 FROM public.recipe_ingredients i WHERE i.recipe_id = r.id)
  ORDER BY r.created_at, r.id LIMIT 1;
  IF v_recipe IS NOT NULL THEN
    v_note := 'Hao hụt hủy món: "' || coalesce(p_product_name, '') || '" x ' || round(p_quantity)::text
              || ' tại Bàn "' || coalesce(p_table, '') || '" (Lý do: ' || coalesce(p_reason, '') || ')';
    FOR v_line IN
      SELECT i.ingredient_id, i.quantity, i.yield_factor, i.unit, p.unit AS stock_unit, p.conversion_rate,
             p.conversion_unit
      FROM public.recipe_ingredients i
      JOIN public.products p ON p.id = i.ingredient_id AND p.store_id = p_store
      WHERE i.recipe_id = v_recipe AND i.quantity > 0
      ORDER BY p.id
    LOOP
      v_take := round(app.recipe_line_qty(v_line.quantity, v_line.yield_factor, p_quantity, v_line.unit,
                                          coalesce(v_line.stock_unit, 'phần'), v_line.conversion_rate,
                                          v_line.conversion_unit), 3);
      IF coalesce(v_take, 0) = 0 THEN
        CONTINUE;
      END IF;
      SELECT stock_qty INTO v_old FROM public.products WHERE id = v_line.ingredient_id FOR UPDATE;
      UPDATE public.products
      SET stock_qty = round(least(greatest(stock_qty - v_take, -9999999), 9999999), 3), updated_at = app.now_ms()
      WHERE id = v_line.ingredient_id
      RETURNING stock_qty INTO v_new;
      IF v_new <> v_old THEN
        INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, reference_id)
        VALUES (p_store, v_line.ingredient_id, v_new - v_old, 'loss', v_note, p_session::text);
      END IF;
    END LOOP;
    RETURN;
  END IF;
  v_note := 'Hao hụt hủy món: "' || coalesce(p_product_name, '') || '" tại Bàn "' || coalesce(p_table, '')
            || '" (Lý do: ' || coalesce(p_reason, '') || ')';
  SELECT stock_qty INTO v_old FROM public.products WHERE id = p_product AND store_id = p_store FOR UPDATE;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  UPDATE public.products
  SET stock_qty = round(least(greatest(stock_qty - p_quantity, -9999999), 9999999), 3), updated_at = app.now_ms()
  WHERE id = p_product
  RETURNING stock_qty INTO v_new;
  IF v_new <> v_old THEN
    INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, reference_id)
    VALUES (p_store, p_product, v_new - v_old, 'loss', v_note, p_session::text);
  END IF;
END $$;
REVOKE EXECUTE ON FUNCTION app_private.book_table_wastage(uuid, uuid, text, uuid, text, numeric, text) FROM PUBLIC;

-- The void keeps its checks and records; when the quantity goes to waste its stock is booked in
-- the same transaction, on the approval the void spends.
ALTER FUNCTION public.void_ban_session_lines_v1(uuid, uuid, jsonb, text, text, boolean, uuid)
  RENAME TO void_ban_session_lines_core;
ALTER FUNCTION public.void_ban_session_lines_core(uuid, uuid, jsonb, text, text, boolean, uuid)
  SET SCHEMA app_private;
REVOKE EXECUTE ON FUNCTION app_private.void_ban_session_lines_core(uuid, uuid, jsonb, text, text, boolean, uuid)
  FROM PUBLIC, authenticated;

CREATE FUNCTION public.void_ban_session_lines_v1(p_store_id uuid, p_session_id uuid, p_changes jsonb,
                                                 p_reason text, p_label text,
                                                 p_deduct_as_loss boolean DEFAULT false,
                                                 p_approval_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_result jsonb;
  v_table text;
  v_line record;
BEGIN
  v_result := app_private.void_ban_session_lines_core(p_store_id, p_session_id, p_changes, p_reason, p_label,
                                                      p_deduct_as_loss, p_approval_id);
  IF v_result ->> 'success' IS DISTINCT FROM 'true' OR NOT coalesce(p_deduct_as_loss, false) THEN
    RETURN v_result;
  END IF;
  SELECT coalesce(d.name, '') INTO v_table
  FROM public.ban_sessions s LEFT JOIN public.ban_dining_tables d ON d.id = s.table_id
  WHERE s.id = p_session_id;
  -- The core checked each change against the line as it stood: the reductions are exact.
  FOR v_line IN
    SELECT i.product_id, i.product_name, (c ->> 'quantity')::numeric - (c ->> 'new_quantity')::numeric AS wasted
    FROM jsonb_array_elements(p_changes) WITH ORDINALITY AS g(c, ord)
    JOIN public.ban_session_items i ON i.id = (c ->> 'id')::uuid
    ORDER BY g.ord
  LOOP
    PERFORM app_private.book_table_wastage(p_store_id, p_session_id, v_table, v_line.product_id,
                                           v_line.product_name, v_line.wasted, p_reason);
  END LOOP;
  RETURN v_result;
END $$;
REVOKE EXECUTE ON FUNCTION public.void_ban_session_lines_v1(uuid, uuid, jsonb, text, text, boolean, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.void_ban_session_lines_v1(uuid, uuid, jsonb, text, text, boolean, uuid) TO authenticated;
