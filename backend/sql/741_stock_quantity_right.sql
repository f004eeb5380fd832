-- A stock adjustment by hand needs the right "Sửa số lượng tồn" as well as the stock screens: an
-- owner who unticks it for a role stops that role's adjustments. The stock list's bulk changes
-- follow the stock item right of the same catalogue.
SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION public.adjust_stock_v1(p_store_id uuid, p_movement_id uuid, p_product_id uuid, p_delta numeric,
                                       p_reason text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_delta numeric := round(p_delta, 3);
  v_reason text := trim(coalesce(p_reason, ''));
  v_hash text := md5(concat_ws('|', p_product_id, p_delta, v_reason));
  v_replay jsonb;
  v_old numeric;
  v_stock numeric;
  v_data jsonb;
BEGIN
  IF NOT app.is_member(p_store_id)
     OR NOT (app.is_manager(p_store_id) OR app.member_has_module('kho') OR app.member_has_module('kho_pro')) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF NOT app.member_can('kho.edit_quantity') OR app.store_id() IS DISTINCT FROM p_store_id THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền sửa tồn kho.');
  END IF;
  IF p_movement_id IS NULL THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu mã điều chỉnh.');
  END IF;
  v_replay := app_private.replay_request('stock_adjust', p_store_id, p_movement_id::text, v_hash);
  IF v_replay IS NOT NULL THEN
    RETURN CASE WHEN v_replay ? 'data' THEN jsonb_set(v_replay, '{data,is_replay}', 'true'::jsonb) ELSE v_replay END;
  END IF;
  IF p_delta IS NULL OR v_delta = 0 THEN
    RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ');
  END IF;
  IF v_reason NOT IN ('adjustment', 'waste', 'damaged', 'transfer') THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do không hợp lệ');
  END IF;
  SELECT stock_qty INTO v_old FROM public.products
  WHERE id = p_product_id AND store_id = p_store_id AND NOT is_deleted
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy sản phẩm');
  END IF;
  IF abs(v_old + v_delta) > 9999999 THEN
    RETURN app_private.fail('STOCK_LIMIT', 'Tồn kho vượt quá 9.999.999');
  END IF;
  INSERT INTO public.stock_movements (id, store_id, product_id, delta, reason, note)
  VALUES (p_movement_id, p_store_id, p_product_id, v_delta, v_reason, NULL);
  UPDATE public.products SET stock_qty = v_old + v_delta, updated_at = app.now_ms()
  WHERE id = p_product_id
  RETURNING stock_qty INTO v_stock;
  v_data := jsonb_build_object('movement_id', p_movement_id, 'new_stock', v_stock, 'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, request_hash, result)
  VALUES ('stock_adjust', p_store_id, p_movement_id::text, v_hash, jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;

-- The bulk changes of the stock list (category, on sale) are also open to members whose
-- stored rights name the stock edit or delete permission, as the screen offers them.
CREATE OR REPLACE FUNCTION app.products_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_new jsonb;
  v_old jsonb;
  v_col text;
  v_deleting boolean;
  v_free text[] := ARRAY['stock_qty', 'cost_price', 'cost_price_latest', 'updated_at'];
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.id IS DISTINCT FROM OLD.id OR NEW.store_id IS DISTINCT FROM OLD.store_id THEN
    RAISE EXCEPTION 'a product keeps its id and store' USING ERRCODE = '42501';
  END IF;
  v_deleting := NEW.is_deleted AND NOT OLD.is_deleted;
  IF v_deleting AND NOT (app.is_manager() OR app.member_can('kho.delete_item')) THEN
    RAISE EXCEPTION 'hiding a product needs the permission kho.delete_item' USING ERRCODE = '42501';
  END IF;
  v_new := to_jsonb(NEW) - v_free;
  v_old := to_jsonb(OLD) - v_free;
  IF v_deleting THEN
    -- A hidden product is always inactive too; that change belongs to the deletion.
    v_new := v_new - ARRAY['is_deleted', 'is_active'];
    v_old := v_old - ARRAY['is_deleted', 'is_active'];
  END IF;
  IF v_new IS DISTINCT FROM v_old AND NOT app.can_edit_catalog()
     AND (app.member_can('kho.edit_quantity') OR app.member_can('kho.delete_item')) THEN
    v_new := v_new - ARRAY['category', 'is_available'];
    v_old := v_old - ARRAY['category', 'is_available'];
  END IF;
  IF v_new IS DISTINCT FROM v_old AND NOT app.can_edit_catalog() THEN
    SELECT k INTO v_col FROM jsonb_object_keys(v_new) k WHERE (v_new -> k) IS DISTINCT FROM (v_old -> k) LIMIT 1;
    RAISE EXCEPTION 'column % of products is kept by managers and the stock module', v_col
      USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
