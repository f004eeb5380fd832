-- Stock, movements, purchase vouchers, counts, waste and adjustments.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT, INSERT, UPDATE ON public.suppliers TO authenticated;

CREATE OR REPLACE FUNCTION app.can_keep_stock() RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.is_manager() OR app.member_has_module('kho')
$$;
GRANT EXECUTE ON FUNCTION app.can_keep_stock() TO authenticated;

DROP POLICY IF EXISTS suppliers_read ON public.suppliers;
CREATE POLICY suppliers_read ON public.suppliers FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

-- Written by id alone from the device: the policy keeps every write inside the token's store.
DROP POLICY IF EXISTS suppliers_insert ON public.suppliers;
CREATE POLICY suppliers_insert ON public.suppliers FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()));

DROP POLICY IF EXISTS suppliers_update ON public.suppliers;
CREATE POLICY suppliers_update ON public.suppliers FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()));

CREATE OR REPLACE FUNCTION public.receive_stock_v1(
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
GRANT EXECUTE ON FUNCTION receive_stock_v1(uuid,uuid,uuid,numeric,numeric,text,text,text) TO authenticated;

GRANT SELECT, UPDATE ON public.purchase_orders TO authenticated;

GRANT SELECT ON public.purchase_items TO authenticated;

GRANT SELECT ON public.notifications TO authenticated;

DROP POLICY IF EXISTS purchase_orders_read ON public.purchase_orders;
CREATE POLICY purchase_orders_read ON public.purchase_orders FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS purchase_orders_update ON public.purchase_orders;
CREATE POLICY purchase_orders_update ON public.purchase_orders FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()));

DROP POLICY IF EXISTS purchase_items_read ON public.purchase_items;
CREATE POLICY purchase_items_read ON public.purchase_items FOR SELECT TO authenticated
USING (EXISTS (SELECT 1 FROM public.purchase_orders o
               WHERE o.id = purchase_items.po_id AND o.store_id = (SELECT app.store_id()))
       AND (SELECT app.is_member()));

DROP POLICY IF EXISTS notifications_read ON public.notifications;
CREATE POLICY notifications_read ON public.notifications FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

-- A device edits a voucher's note, supplier and photo only; the figures, the status and the
-- cancellation belong to the functions, and a cancelled voucher never goes back.
CREATE OR REPLACE FUNCTION app.purchase_orders_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_new jsonb;
  v_old jsonb;
  v_col text;
BEGIN
  IF OLD.status = 'cancelled' AND NEW.status IS DISTINCT FROM 'cancelled' THEN
    RAISE EXCEPTION 'a cancelled voucher stays cancelled' USING ERRCODE = '42501';
  END IF;
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  v_new := to_jsonb(NEW) - ARRAY['note', 'supplier_id', 'supplier_name', 'invoice_image_url'];
  v_old := to_jsonb(OLD) - ARRAY['note', 'supplier_id', 'supplier_name', 'invoice_image_url'];
  IF v_new IS DISTINCT FROM v_old THEN
    SELECT k INTO v_col FROM jsonb_object_keys(v_new) k WHERE (v_new -> k) IS DISTINCT FROM (v_old -> k) LIMIT 1;
    RAISE EXCEPTION 'column % of purchase_orders is written by the server', v_col USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS purchase_orders_guard ON public.purchase_orders;
CREATE TRIGGER purchase_orders_guard BEFORE UPDATE ON public.purchase_orders
  FOR EACH ROW EXECUTE FUNCTION app.purchase_orders_guard();

SELECT app.realtime_publish('public.purchase_orders');

CREATE OR REPLACE FUNCTION public.create_purchase_order_v1(
  p_store_id uuid, p_po_id uuid, p_po_number text, p_created_at timestamptz, p_fund_type text,
  p_supplier_id uuid DEFAULT NULL, p_supplier_name text DEFAULT NULL, p_note text DEFAULT NULL,
  p_invoice_image_url text DEFAULT NULL, p_lines jsonb DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_fund text := lower(trim(coalesce(p_fund_type, '')));
  v_supplier_name text := coalesce(p_supplier_name, '');
  v_note text := nullif(p_note, '');
  v_at timestamptz := coalesce(p_created_at, now());
  v_number text := coalesce(nullif(trim(coalesce(p_po_number, '')), ''), p_po_id::text);
  v_hash text;
  v_stored record;
  v_line jsonb;
  v_ids uuid[] := '{}';
  v_id uuid;
  v_qty numeric;
  v_cost numeric;
  v_total numeric := 0;
  v_found int;
  v_product public.products;
  v_old_price numeric;
  v_new_price numeric;
  v_no int := 0;
  v_data jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) OR NOT (app.is_manager(p_store_id) OR app.member_has_module('kho')) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF p_po_id IS NULL THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu mã phiếu nhập.');
  END IF;

  -- The voucher id is the request key: the same content replays, other content is refused.
  v_hash := md5(concat_ws('|', v_number, v_at, v_fund, p_supplier_id, v_supplier_name, v_note,
                          p_invoice_image_url, p_lines::text));
  PERFORM pg_advisory_xact_lock(hashtextextended('purchase_order' || p_store_id::text || p_po_id::text, 0));
  SELECT request_hash, result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'purchase_order' AND store_id = p_store_id AND key = p_po_id::text;
  IF FOUND THEN
    IF v_stored.request_hash IS DISTINCT FROM v_hash THEN
      RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Mã phiếu nhập đã dùng cho nội dung khác.');
    END IF;
    RETURN jsonb_set(v_stored.result, '{data,is_replay}', 'true'::jsonb);
  END IF;
  IF EXISTS (SELECT 1 FROM public.purchase_orders WHERE id = p_po_id) THEN
    RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Mã phiếu nhập đã dùng cho nội dung khác.');
  END IF;

  IF v_fund NOT IN ('cash', 'bank') THEN
    RETURN app_private.fail('INVALID_FUND', 'Quỹ thanh toán không hợp lệ');
  END IF;
  IF p_lines IS NULL OR jsonb_typeof(p_lines) <> 'array' OR jsonb_array_length(p_lines) = 0 THEN
    RETURN app_private.fail('INVALID_LINES', 'Phiếu nhập chưa có sản phẩm hợp lệ');
  END IF;
  FOR v_line IN SELECT value FROM jsonb_array_elements(p_lines) LOOP
    BEGIN
      v_id := (v_line ->> 'product_id')::uuid;
      v_qty := (v_line ->> 'quantity')::numeric;
      v_cost := coalesce((v_line ->> 'unit_cost')::numeric, 0);
    EXCEPTION WHEN invalid_text_representation OR numeric_value_out_of_range THEN
      RETURN app_private.fail('INVALID_LINES', 'Phiếu nhập chưa có sản phẩm hợp lệ');
    END;
    IF jsonb_typeof(v_line) <> 'object' OR v_id IS NULL OR v_qty IS NULL OR round(v_qty, 3) <= 0 OR v_cost < 0
       OR v_id = ANY (v_ids) THEN
      RETURN app_private.fail('INVALID_LINES', 'Phiếu nhập chưa có sản phẩm hợp lệ');
    END IF;
    v_ids := v_ids || v_id;
    v_total := v_total + v_qty * v_cost;
  END LOOP;
  IF p_supplier_id IS NOT NULL AND NOT EXISTS (
      SELECT 1 FROM public.suppliers WHERE id = p_supplier_id AND store_id = p_store_id AND NOT is_deleted) THEN
    RETURN app_private.fail('SUPPLIER_NOT_FOUND', 'Không tìm thấy nhà cung cấp');
  END IF;

  -- Every product of the voucher, locked in id order so two vouchers never wait on each other.
  SELECT count(*) INTO v_found FROM (
    SELECT id FROM public.products
    WHERE id = ANY (v_ids) AND store_id = p_store_id AND NOT is_deleted
    ORDER BY id FOR UPDATE) locked;
  IF v_found <> cardinality(v_ids) THEN
    RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy sản phẩm');
  END IF;
  IF EXISTS (
      SELECT 1 FROM jsonb_array_elements(p_lines) l
      JOIN public.products p ON p.id = (l ->> 'product_id')::uuid
      WHERE p.stock_qty + round((l ->> 'quantity')::numeric, 3) > 9999999) THEN
    RETURN app_private.fail('STOCK_LIMIT', 'Tồn kho vượt quá 9.999.999');
  END IF;

  INSERT INTO public.purchase_orders (id, store_id, po_number, supplier_id, supplier_name, status, total_cost,
                                      total_amount, note, invoice_image_url, created_at)
  VALUES (p_po_id, p_store_id, v_number, p_supplier_id, v_supplier_name, 'received', v_total, v_total, v_note,
          p_invoice_image_url, v_at);

  FOR v_line IN SELECT value FROM jsonb_array_elements(p_lines) LOOP
    v_no := v_no + 1;
    v_id := (v_line ->> 'product_id')::uuid;
    v_qty := (v_line ->> 'quantity')::numeric;
    v_cost := coalesce((v_line ->> 'unit_cost')::numeric, 0);
    INSERT INTO public.purchase_items (po_id, product_id, product_name, quantity, unit_cost, subtotal, line_no)
    VALUES (p_po_id, v_id, coalesce(v_line ->> 'product_name', ''), v_qty, v_cost, v_qty * v_cost, v_no);
    INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_at)
    VALUES (p_store_id, v_id, round(v_qty, 3), 'purchase', 'Phiếu ' || v_number, v_at);

    SELECT * INTO v_product FROM public.products WHERE id = v_id;
    v_old_price := CASE WHEN v_product.cost_price > 0 THEN v_product.cost_price
                        ELSE coalesce(v_product.cost_price_latest, 0) END;
    v_new_price := CASE WHEN v_product.stock_qty > 0
                        THEN (v_old_price * v_product.stock_qty + v_qty * v_cost) / (v_product.stock_qty + v_qty)
                        ELSE v_cost END;
    UPDATE public.products
    SET stock_qty = stock_qty + round(v_qty, 3),
        cost_price = CASE WHEN v_cost > 0 THEN round(v_new_price, 2) ELSE cost_price END,
        cost_price_latest = CASE WHEN v_cost > 0 THEN v_cost ELSE cost_price_latest END,
        updated_at = app.now_ms()
    WHERE id = v_id;
  END LOOP;

  INSERT INTO public.finance_records (store_id, type, amount, description, reference_id, is_auto, recorded_at,
                                      fund_type)
  VALUES (p_store_id, 'expense', v_total,
          'Nhập hàng ' || v_number || CASE WHEN v_supplier_name <> '' THEN ' — ' || v_supplier_name ELSE '' END,
          p_po_id::text, true, v_at, v_fund);

  v_data := jsonb_build_object('po_id', p_po_id, 'po_number', v_number, 'total_amount', v_total,
                               'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, request_hash, result)
  VALUES ('purchase_order', p_store_id, p_po_id::text, v_hash, jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;
GRANT EXECUTE ON FUNCTION create_purchase_order_v1(uuid,uuid,text,timestamp with time zone,text,uuid,text,text,text,jsonb) TO authenticated;

CREATE OR REPLACE FUNCTION public.cancel_purchase_order_v1(p_store_id uuid, p_po_id uuid, p_reason text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_reason text := nullif(trim(coalesce(p_reason, '')), '');
  v_po public.purchase_orders;
  v_number text;
  v_line record;
  v_lines int;
  v_stock numeric;
  v_now timestamptz := now();
  v_fund text;
  v_by text;
BEGIN
  IF NOT app.is_member(p_store_id) OR NOT (app.is_manager(p_store_id) OR app.member_has_module('kho')) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  -- The voucher's lock makes a second cancel wait and then find it cancelled.
  SELECT * INTO v_po FROM public.purchase_orders WHERE id = p_po_id AND store_id = p_store_id FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('PO_NOT_FOUND', 'Phiếu nhập không tồn tại');
  END IF;
  IF v_po.status = 'cancelled' THEN
    RETURN jsonb_build_object('success', true, 'data', jsonb_build_object('already_cancelled', true));
  END IF;
  SELECT count(*) INTO v_lines FROM public.purchase_items WHERE po_id = p_po_id;
  IF v_lines = 0 THEN
    RETURN app_private.fail('NO_LINES', 'Không tìm thấy sản phẩm trong phiếu');
  END IF;
  v_number := coalesce(nullif(v_po.po_number, ''), p_po_id::text);

  -- The products locked before the check, so no sale between the check and the write can make
  -- the stock go below what the check saw.
  PERFORM 1 FROM public.products
  WHERE id IN (SELECT product_id FROM public.purchase_items WHERE po_id = p_po_id AND product_id IS NOT NULL)
  ORDER BY id FOR UPDATE;
  FOR v_line IN
    SELECT i.product_name, i.quantity, p.stock_qty
    FROM public.purchase_items i JOIN public.products p ON p.id = i.product_id
    WHERE i.po_id = p_po_id ORDER BY i.line_no, i.id
  LOOP
    v_stock := coalesce(v_line.stock_qty, 0);
    IF v_stock - v_line.quantity < 0 THEN
      RETURN app_private.fail('STOCK_INSUFFICIENT',
        '"' || v_line.product_name || '" chỉ còn ' || round(v_stock)::text
        || ' — không đủ để hoàn kho ' || round(v_line.quantity)::text);
    END IF;
  END LOOP;

  -- Lines whose product row is gone have nothing to give back and no ledger to write to.
  FOR v_line IN
    SELECT i.product_id, i.quantity
    FROM public.purchase_items i JOIN public.products p ON p.id = i.product_id
    WHERE i.po_id = p_po_id ORDER BY i.line_no, i.id
  LOOP
    INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_at)
    VALUES (p_store_id, v_line.product_id, -round(v_line.quantity, 3), 'cancel_purchase',
            'Huỷ phiếu ' || v_number || CASE WHEN v_reason IS NOT NULL THEN ' — Lý do: ' || v_reason ELSE '' END,
            v_now);
    UPDATE public.products
    SET stock_qty = round(least(greatest(stock_qty - v_line.quantity, -9999999), 9999999), 3),
        updated_at = app.now_ms()
    WHERE id = v_line.product_id;
  END LOOP;

  SELECT coalesce(nullif(trim(m.display_name), ''), nullif(trim(u.display_name), '')) INTO v_by
  FROM public.user_accounts u
  LEFT JOIN public.store_members m ON m.user_id = u.id AND m.store_id = p_store_id
  WHERE u.id = app.uid();
  UPDATE public.purchase_orders
  SET status = 'cancelled', cancel_reason = v_reason, cancelled_by = coalesce(v_by, 'Nhân viên kho'),
      cancelled_at = v_now
  WHERE id = p_po_id;

  BEGIN
    SELECT fund_type INTO STRICT v_fund FROM public.finance_records
    WHERE store_id = p_store_id AND reference_id = p_po_id::text AND type = 'expense';
  EXCEPTION WHEN no_data_found OR too_many_rows THEN
    v_fund := NULL;
  END;
  INSERT INTO public.finance_records (store_id, type, amount, description, reference_id, is_auto, recorded_at,
                                      fund_type)
  VALUES (p_store_id, 'income', coalesce(v_po.total_amount, v_po.total_cost, 0),
          'Huỷ nhập hàng ' || v_number || CASE WHEN v_reason IS NOT NULL THEN ' — ' || v_reason ELSE '' END,
          p_po_id::text, true, v_now, coalesce(v_fund, 'cash'));

  INSERT INTO public.notifications (store_id, type, title, body, reference_id, is_read, created_at)
  VALUES (p_store_id, 'po_cancelled', 'Phiếu nhập bị huỷ',
          'Nhân viên kho đã huỷ phiếu ' || v_number || CASE WHEN v_reason IS NOT NULL THEN '. Lý do: ' || v_reason ELSE '' END,
          p_po_id::text, false, v_now);

  RETURN jsonb_build_object('success', true, 'data', jsonb_build_object('already_cancelled', false));
END $$;
GRANT EXECUTE ON FUNCTION cancel_purchase_order_v1(uuid,uuid,text) TO authenticated;

-- The kept answer of (scope, store, key) for the same request, or a refusal for another one
-- under the same key; NULL when the key is new. Takes the key's lock for the transaction.
CREATE OR REPLACE FUNCTION app_private.replay_request(p_scope text, p_store uuid, p_key text, p_hash text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_stored record;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtextextended(p_scope || ':' || p_store::text || ':' || p_key, 0));
  SELECT request_hash, result INTO v_stored FROM app_private.idempotency
  WHERE scope = p_scope AND store_id = p_store AND key = p_key;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  IF v_stored.request_hash IS DISTINCT FROM p_hash THEN
    RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Mã thao tác đã dùng cho nội dung khác.');
  END IF;
  RETURN v_stored.result;
END $$;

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
GRANT EXECUTE ON FUNCTION adjust_stock_v1(uuid,uuid,uuid,numeric,text) TO authenticated;

CREATE OR REPLACE FUNCTION public.record_stock_waste_v1(p_product_id uuid, p_qty numeric, p_reason text, p_note text,
                                             p_movement_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_store uuid := app.store_id();
  v_reason text := trim(coalesce(p_reason, ''));
  v_note text := nullif(trim(coalesce(p_note, '')), '');
  v_hash text := md5(concat_ws('|', p_product_id, p_qty, v_reason, v_note));
  v_replay jsonb;
  v_take numeric;
  v_old numeric;
  v_stock numeric;
  v_movement uuid := coalesce(p_movement_id, gen_random_uuid());
  v_result jsonb;
BEGIN
  IF v_store IS NULL OR NOT app.can_keep_recipes(v_store) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF p_movement_id IS NOT NULL THEN
    v_replay := app_private.replay_request('stock_waste', v_store, p_movement_id::text, v_hash);
    IF v_replay IS NOT NULL THEN
      RETURN CASE WHEN (v_replay ->> 'success')::boolean THEN v_replay || '{"is_replay": true}'::jsonb
                  ELSE v_replay END;
    END IF;
  END IF;
  IF p_qty IS NULL OR p_qty <= 0 OR p_qty <> round(p_qty, 4) THEN
    RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ');
  END IF;
  IF v_reason NOT IN ('waste', 'expired', 'damaged', 'spill', 'loss') THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do không hợp lệ');
  END IF;
  SELECT stock_qty INTO v_old FROM public.products
  WHERE id = p_product_id AND store_id = v_store AND NOT is_deleted
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy sản phẩm');
  END IF;
  -- Stock and ledger hold three decimals: both take the same rounded quantity.
  v_take := round(p_qty, 3);
  IF v_old - v_take < -9999999 THEN
    RETURN app_private.fail('STOCK_LIMIT', 'Tồn kho vượt quá 9.999.999');
  END IF;
  INSERT INTO public.stock_movements (id, store_id, product_id, delta, reason, note)
  VALUES (v_movement, v_store, p_product_id, -v_take, v_reason, v_note);
  UPDATE public.products SET stock_qty = v_old - v_take, updated_at = app.now_ms()
  WHERE id = p_product_id
  RETURNING stock_qty INTO v_stock;
  v_result := jsonb_build_object('success', true, 'new_stock', v_stock, 'movement_id', v_movement,
                                 'is_replay', false);
  IF p_movement_id IS NOT NULL THEN
    INSERT INTO app_private.idempotency (scope, store_id, key, request_hash, result)
    VALUES ('stock_waste', v_store, p_movement_id::text, v_hash, v_result);
  END IF;
  RETURN v_result;
END $$;
GRANT EXECUTE ON FUNCTION record_stock_waste_v1(uuid,numeric,text,text,uuid) TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.stock_counts TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.stock_count_items TO authenticated;

-- The counter is the caller; status, confirmer and result are the confirmation's alone.
CREATE OR REPLACE FUNCTION app.stock_counts_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    NEW.counted_by := app.uid();
    NEW.status := 'draft';
    NEW.confirmed_by := NULL;
    NEW.confirmed_at := NULL;
    NEW.changed := NULL;
    RETURN NEW;
  END IF;
  IF OLD.status <> 'draft' THEN
    RAISE EXCEPTION 'a confirmed stock count stays as it is' USING ERRCODE = '42501';
  END IF;
  NEW.id := OLD.id;
  NEW.store_id := OLD.store_id;
  NEW.counted_by := OLD.counted_by;
  NEW.status := OLD.status;
  NEW.confirmed_by := OLD.confirmed_by;
  NEW.confirmed_at := OLD.confirmed_at;
  NEW.changed := OLD.changed;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS stock_counts_guard ON public.stock_counts;
CREATE TRIGGER stock_counts_guard BEFORE INSERT OR UPDATE ON public.stock_counts
  FOR EACH ROW EXECUTE FUNCTION app.stock_counts_guard();

-- Items are written while their count is a draft, in the count's store, for its products.
CREATE OR REPLACE FUNCTION app.stock_count_items_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count public.stock_counts;
BEGIN
  SELECT * INTO v_count FROM public.stock_counts
  WHERE id = CASE WHEN TG_OP = 'DELETE' THEN OLD.count_id ELSE NEW.count_id END;
  IF TG_OP <> 'INSERT' AND OLD.count_id IN (SELECT id FROM public.stock_counts WHERE status <> 'draft') THEN
    RAISE EXCEPTION 'the items of a confirmed stock count stay as they are' USING ERRCODE = '42501';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  IF v_count.status IS DISTINCT FROM 'draft' THEN
    RAISE EXCEPTION 'the items of a confirmed stock count stay as they are' USING ERRCODE = '42501';
  END IF;
  IF NEW.store_id IS DISTINCT FROM v_count.store_id
     OR NOT EXISTS (SELECT 1 FROM public.products p WHERE p.id = NEW.product_id AND p.store_id = v_count.store_id) THEN
    RAISE EXCEPTION 'a stock count item belongs to its count''s store' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS stock_count_items_guard ON public.stock_count_items;
CREATE TRIGGER stock_count_items_guard BEFORE INSERT OR UPDATE OR DELETE ON public.stock_count_items
  FOR EACH ROW EXECUTE FUNCTION app.stock_count_items_guard();

DROP POLICY IF EXISTS stock_counts_read ON public.stock_counts;
CREATE POLICY stock_counts_read ON public.stock_counts FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS stock_counts_write ON public.stock_counts;
CREATE POLICY stock_counts_write ON public.stock_counts FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()));

DROP POLICY IF EXISTS stock_count_items_read ON public.stock_count_items;
CREATE POLICY stock_count_items_read ON public.stock_count_items FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS stock_count_items_write ON public.stock_count_items;
CREATE POLICY stock_count_items_write ON public.stock_count_items FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()));

-- Sets each counted product's stock to what was counted, against the stock of now (a sale
-- since the snapshot is not added back), once: the count row lock makes a second device wait
-- and then find it confirmed, which answers the stored result.
CREATE OR REPLACE FUNCTION public.confirm_stock_count_v1(p_count_id uuid)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_store uuid := app.store_id();
  v_count public.stock_counts;
  v_item record;
  v_changed int := 0;
  v_now timestamptz := now();
BEGIN
  IF v_store IS NULL OR NOT app.is_member(v_store) THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'COUNT_NOT_FOUND');
  END IF;
  SELECT * INTO v_count FROM public.stock_counts WHERE id = p_count_id AND store_id = v_store FOR UPDATE;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'COUNT_NOT_FOUND');
  END IF;
  IF NOT app.can_keep_recipes(v_store) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF v_count.status = 'confirmed' THEN
    RETURN jsonb_build_object('success', true, 'changed', coalesce(v_count.changed, 0), 'already_confirmed', true);
  END IF;
  FOR v_item IN
    SELECT p.id, p.stock_qty, round(i.actual_qty, 3) AS actual
    FROM public.stock_count_items i
    JOIN public.products p ON p.id = i.product_id AND p.store_id = v_store
    WHERE i.count_id = v_count.id
    ORDER BY p.id
    FOR UPDATE OF p
  LOOP
    IF v_item.actual <> v_item.stock_qty AND abs(v_item.actual) <= 9999999 THEN
      UPDATE public.products SET stock_qty = v_item.actual, updated_at = app.now_ms() WHERE id = v_item.id;
      INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_at)
      VALUES (v_store, v_item.id, v_item.actual - v_item.stock_qty, 'stock_count', v_count.note, v_now);
      v_changed := v_changed + 1;
    END IF;
  END LOOP;
  UPDATE public.stock_counts
  SET status = 'confirmed', confirmed_by = app.uid(), confirmed_at = v_now, changed = v_changed
  WHERE id = v_count.id;
  RETURN jsonb_build_object('success', true, 'changed', v_changed, 'already_confirmed', false);
END $$;
GRANT EXECUTE ON FUNCTION confirm_stock_count_v1(uuid) TO authenticated;

SELECT app.realtime_publish('public.stock_movements');

CREATE OR REPLACE FUNCTION public.apply_stock_delta_v1(p_store_id uuid, p_product_id uuid, p_delta numeric,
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
GRANT EXECUTE ON FUNCTION apply_stock_delta_v1(uuid,uuid,numeric,text,text,text) TO authenticated;

-- Table wastage of one voided quantity: the dish's recipe ingredients when it has a recipe with
-- lines, else the dish itself, each movement a 'loss' tied to the session.
CREATE OR REPLACE FUNCTION app_private.book_table_wastage(p_store uuid, p_session uuid, p_table text, p_product uuid,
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

CREATE OR REPLACE FUNCTION app_private.void_ban_session_lines_core(p_store_id uuid, p_session_id uuid, p_changes jsonb, p_reason text, p_label text, p_deduct_as_loss boolean DEFAULT false, p_approval_id uuid DEFAULT NULL::uuid)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_table text;
  v_staff text := coalesce(nullif(app.member_display_name(p_store_id), ''), 'Nhân viên');
  v_approver record;
  v_wanted int;
  v_found int;
  v_changes jsonb;
  v_rows jsonb;
  v_cancelled uuid[];
  v_amount numeric;
  v_details jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  IF p_reason IS NULL OR p_reason NOT IN ('Khách đổi ý', 'Nhân viên nhập nhầm', 'Hết món', 'Khác') THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do huỷ không hợp lệ.');
  END IF;
  SELECT coalesce(d.name, '') INTO v_table
  FROM public.ban_sessions s LEFT JOIN public.ban_dining_tables d ON d.id = s.table_id
  WHERE s.id = p_session_id AND s.store_id = p_store_id AND s.status = 'open'
  FOR UPDATE OF s;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bàn không còn mở.');
  END IF;
  IF jsonb_typeof(p_changes) IS DISTINCT FROM 'array' OR jsonb_array_length(p_changes) = 0 THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END IF;

  -- Every change must name a distinct sent line of this session still as the device read it, and
  -- lower it; one that does not stops the whole call before anything is written.
  BEGIN
    SELECT jsonb_agg(jsonb_build_object('id', (c->>'id')::uuid, 'kitchen_status', c->>'kitchen_status',
                                        'quantity', (c->>'quantity')::numeric,
                                        'new_quantity', (c->>'new_quantity')::numeric) ORDER BY g.ord)
    INTO v_changes
    FROM jsonb_array_elements(p_changes) WITH ORDINALITY AS g(c, ord);
  EXCEPTION WHEN invalid_text_representation OR data_exception THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END;
  IF EXISTS (SELECT 1 FROM jsonb_to_recordset(v_changes) AS c(id uuid, quantity numeric, new_quantity numeric)
             WHERE c.id IS NULL OR c.new_quantity IS NULL OR c.quantity IS NULL OR c.new_quantity < 0
                OR c.new_quantity >= c.quantity) THEN
    RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng mới không hợp lệ.');
  END IF;
  SELECT count(*), count(DISTINCT c.id) INTO v_wanted, v_found FROM jsonb_to_recordset(v_changes) AS c(id uuid);
  IF v_found <> v_wanted THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END IF;
  PERFORM 1 FROM public.ban_session_items i
  WHERE i.id IN (SELECT c.id FROM jsonb_to_recordset(v_changes) AS c(id uuid)) ORDER BY i.id FOR UPDATE;
  SELECT count(*) INTO v_found
  FROM jsonb_to_recordset(v_changes) AS c(id uuid, kitchen_status text, quantity numeric)
  JOIN public.ban_session_items i ON i.id = c.id
  WHERE i.session_id = p_session_id AND i.store_id = p_store_id
    AND i.kitchen_status IN ('da_gui', 'dang_lam', 'xong')
    AND i.kitchen_status = c.kitchen_status
    AND i.quantity = c.quantity;
  IF v_found <> v_wanted THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END IF;

  SELECT * INTO v_approver FROM app.ban_void_approver(p_store_id, p_approval_id);
  IF v_approver.approver_id IS NULL THEN
    RETURN app_private.fail('APPROVAL_REQUIRED', 'Cần quản lý duyệt.');
  END IF;

  -- The rows as they stand, in the order given: the records' figures.
  SELECT jsonb_agg(jsonb_build_object('id', i.id, 'product_name', i.product_name, 'old_qty', i.quantity,
                                      'new_qty', c.new_quantity, 'unit_price', coalesce(i.unit_price, i.price, 0))
                   ORDER BY c.ord)
  INTO v_rows
  FROM (SELECT (g.r->>'id')::uuid AS id, (g.r->>'new_quantity')::numeric AS new_quantity, g.ord
        FROM jsonb_array_elements(v_changes) WITH ORDINALITY AS g(r, ord)) c
  JOIN public.ban_session_items i ON i.id = c.id;
  SELECT array_agg(c.id) INTO v_cancelled FROM jsonb_to_recordset(v_rows) AS c(id uuid, new_qty numeric) WHERE c.new_qty = 0;

  UPDATE public.ban_session_items i SET quantity = c.new_qty, subtotal = c.unit_price * c.new_qty
  FROM jsonb_to_recordset(v_rows) AS c(id uuid, new_qty numeric, unit_price numeric)
  WHERE i.id = c.id AND c.new_qty > 0;
  UPDATE public.kitchen_ticket_items k SET quantity = c.new_qty, qty = c.new_qty
  FROM jsonb_to_recordset(v_rows) AS c(id uuid, new_qty numeric)
  WHERE k.session_item_id = c.id AND c.new_qty > 0;
  IF v_cancelled IS NOT NULL THEN
    UPDATE public.ban_session_items SET kitchen_status = 'huy' WHERE id = ANY (v_cancelled);
    UPDATE public.kitchen_ticket_items SET done = true WHERE session_item_id = ANY (v_cancelled) AND NOT done;
    PERFORM app.ban_close_emptied_tickets(v_cancelled);
  END IF;

  SELECT sum(c.unit_price * (c.old_qty - c.new_qty)),
         jsonb_agg(jsonb_build_object('product_name', c.product_name, 'quantity', c.old_qty - c.new_qty,
                                      'subtotal', c.unit_price * (c.old_qty - c.new_qty),
                                      'deducted_as_loss', coalesce(p_deduct_as_loss, false)) ORDER BY c.ord)
  INTO v_amount, v_details
  FROM (SELECT g.r->>'product_name' AS product_name, (g.r->>'old_qty')::numeric AS old_qty,
               (g.r->>'new_qty')::numeric AS new_qty, (g.r->>'unit_price')::numeric AS unit_price, g.ord
        FROM jsonb_array_elements(v_rows) WITH ORDINALITY AS g(r, ord)) c;
  INSERT INTO public.ban_session_void_logs (store_id, session_id, table_label, product_name, action, old_qty, new_qty,
                                            reason, staff_name)
  SELECT p_store_id, p_session_id, v_table, c.product_name, CASE WHEN c.new_qty = 0 THEN 'cancel' ELSE 'reduce_qty' END,
         c.old_qty, c.new_qty, p_reason, v_staff
  FROM (SELECT g.r->>'product_name' AS product_name, (g.r->>'old_qty')::numeric AS old_qty,
               (g.r->>'new_qty')::numeric AS new_qty, g.ord
        FROM jsonb_array_elements(v_rows) WITH ORDINALITY AS g(r, ord)) c
  ORDER BY c.ord;
  INSERT INTO public.void_audit_logs (store_id, void_type, reference_id, label, requested_by_user_id, requested_by_name,
                                      approved_by_user_id, approved_by_name, reason, amount, details_json)
  VALUES (p_store_id, 'void_item', (p_changes->0->>'id'), coalesce(p_label, ''), app.uid(), v_staff,
          v_approver.approver_id, coalesce(nullif(v_approver.approver_name, ''), 'Quản lý'), p_reason, v_amount,
          v_details::text);
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', NULL,
                            'data', jsonb_build_object('lines', v_wanted, 'amount', v_amount,
                                                       'approved_by_name', coalesce(nullif(v_approver.approver_name, ''), 'Quản lý')));
END $function$;

CREATE OR REPLACE FUNCTION app.products_stock_cost_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF coalesce(NEW.stock_qty, 0) <> 0 THEN
      RAISE EXCEPTION 'STOCK_BY_LEDGER: tồn kho chỉ thay đổi qua phiếu kho' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  IF NEW.stock_qty IS DISTINCT FROM OLD.stock_qty THEN
    RAISE EXCEPTION 'STOCK_BY_LEDGER: tồn kho chỉ thay đổi qua phiếu kho' USING ERRCODE = '42501';
  END IF;
  IF (NEW.cost_price, NEW.cost_price_latest) IS DISTINCT FROM (OLD.cost_price, OLD.cost_price_latest)
     AND NOT app.can_edit_catalog() THEN
    RAISE EXCEPTION 'column cost_price of products is kept by the catalogue editors' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.products_stock_cost_guard() TO authenticated;

DROP TRIGGER IF EXISTS products_stock_cost_guard ON public.products;
CREATE TRIGGER products_stock_cost_guard BEFORE INSERT OR UPDATE ON public.products
  FOR EACH ROW EXECUTE FUNCTION app.products_stock_cost_guard();
