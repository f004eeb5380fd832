-- Suppliers, and goods of one product taken in as one transaction: the movement, the stock,
-- the latest cost and the expense are written together or not at all.
SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.suppliers (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  phone text,
  address text,
  note text,
  contact_person text,
  email text,
  category text,
  payment_terms text,
  bank_account text,
  is_deleted boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS suppliers_store_name ON public.suppliers (store_id, is_deleted, name);

CREATE FUNCTION app.can_keep_stock() RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.is_manager() OR app.member_has_module('kho')
$$;
GRANT EXECUTE ON FUNCTION app.can_keep_stock() TO authenticated;

ALTER TABLE public.suppliers ENABLE ROW LEVEL SECURITY;
CREATE POLICY suppliers_read ON public.suppliers FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
-- Written by id alone from the device: the policy keeps every write inside the token's store.
CREATE POLICY suppliers_insert ON public.suppliers FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()));
CREATE POLICY suppliers_update ON public.suppliers FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()));
GRANT SELECT, INSERT, UPDATE ON public.suppliers TO authenticated;


-- The bulk changes of the stock list (category, on sale) are also open to members whose
-- stored rights name the edit or delete permission, as the screen offers them.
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
     AND (app.member_can('kho.edit_item') OR app.member_can('kho.delete_item')) THEN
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

CREATE FUNCTION public.receive_stock_v1(
  p_store_id uuid, p_movement_id uuid, p_product_id uuid, p_quantity numeric, p_unit_cost numeric,
  p_fund_type text, p_supplier_name text DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_supplier text := nullif(trim(coalesce(p_supplier_name, '')), '');
  v_note text := nullif(p_note, '');
  v_fund text := lower(trim(coalesce(p_fund_type, '')));
  v_qty numeric := round(p_quantity, 3);
  v_hash text;
  v_stored record;
  v_product public.products;
  v_stock numeric;
  v_amount numeric;
  v_movement_note text;
  v_now timestamptz := now();
  v_data jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) OR NOT (app.is_manager(p_store_id) OR app.member_has_module('kho')) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF p_movement_id IS NULL THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu mã phiếu nhập.');
  END IF;

  -- The movement id is the request key: the same content replays the answer stored for it,
  -- other content under it is refused.
  v_hash := md5(concat_ws('|', p_product_id, p_quantity, p_unit_cost, v_fund, v_supplier, v_note));
  PERFORM pg_advisory_xact_lock(hashtextextended('stock_receipt' || p_store_id::text || p_movement_id::text, 0));
  SELECT request_hash, result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'stock_receipt' AND store_id = p_store_id AND key = p_movement_id::text;
  IF FOUND THEN
    IF v_stored.request_hash IS DISTINCT FROM v_hash THEN
      RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Mã phiếu nhập đã dùng cho nội dung khác.');
    END IF;
    RETURN jsonb_set(v_stored.result, '{data,is_replay}', 'true'::jsonb);
  END IF;

  IF p_quantity IS NULL OR v_qty <= 0 THEN
    RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ');
  END IF;
  IF p_unit_cost IS NULL OR p_unit_cost < 0 THEN
    RETURN app_private.fail('INVALID_AMOUNT', 'Đơn giá không hợp lệ');
  END IF;
  IF v_fund NOT IN ('cash', 'bank') THEN
    RETURN app_private.fail('INVALID_FUND', 'Quỹ thanh toán không hợp lệ');
  END IF;

  SELECT * INTO v_product FROM public.products
  WHERE id = p_product_id AND store_id = p_store_id AND NOT is_deleted
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy sản phẩm');
  END IF;
  -- Refused rather than clamped: a clamp would part the ledger from the stock.
  IF v_product.stock_qty + v_qty > 9999999 THEN
    RETURN app_private.fail('STOCK_LIMIT', 'Tồn kho vượt quá 9.999.999');
  END IF;

  v_movement_note := CASE
    WHEN v_supplier IS NOT NULL AND v_note IS NOT NULL THEN v_supplier || ' — ' || v_note
    WHEN v_supplier IS NOT NULL THEN v_supplier
    ELSE v_note END;
  INSERT INTO public.stock_movements (id, store_id, product_id, delta, reason, note, created_at)
  VALUES (p_movement_id, p_store_id, p_product_id, v_qty, 'purchase', v_movement_note, v_now);

  UPDATE public.products
  SET stock_qty = stock_qty + v_qty,
      cost_price_latest = CASE WHEN p_unit_cost > 0 THEN p_unit_cost ELSE cost_price_latest END,
      updated_at = app.now_ms()
  WHERE id = p_product_id
  RETURNING stock_qty INTO v_stock;

  v_amount := p_quantity * p_unit_cost;
  INSERT INTO public.finance_records (store_id, type, amount, description, reference_id, is_auto,
                                      recorded_at, fund_type)
  VALUES (p_store_id, 'expense', v_amount, 'Nhập hàng: ' || v_product.name, p_movement_id::text, true,
          v_now, v_fund);

  v_data := jsonb_build_object('movement_id', p_movement_id, 'new_stock', v_stock, 'amount', v_amount,
                               'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, request_hash, result)
  VALUES ('stock_receipt', p_store_id, p_movement_id::text, v_hash,
          jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;

REVOKE EXECUTE ON FUNCTION public.receive_stock_v1(uuid, uuid, uuid, numeric, numeric, text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.receive_stock_v1(uuid, uuid, uuid, numeric, numeric, text, text, text) TO authenticated;
