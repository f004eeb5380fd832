-- Purchase vouchers. Creating one (header, lines, movements, stock, moving-average cost, expense)
-- and cancelling one (movements, stock, status, income, notification) are each one transaction
-- of a server function, so a lost answer or a stop half-way never leaves part of a voucher, and
-- a resend or a second device replays instead of applying the lines again.
SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.purchase_orders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  -- Made by the device from the date and four characters of the id: people read it, it repeats.
  po_number text NOT NULL DEFAULT '',
  supplier_id uuid REFERENCES public.suppliers (id) ON DELETE SET NULL,
  supplier_name text NOT NULL DEFAULT '',
  status text NOT NULL DEFAULT 'received' CHECK (status IN ('received', 'cancelled')),
  total_cost numeric NOT NULL DEFAULT 0,
  total_amount numeric NOT NULL DEFAULT 0,
  note text,
  invoice_image_url text,
  created_at timestamptz NOT NULL DEFAULT now(),
  cancel_reason text,
  cancelled_by text,
  cancelled_at timestamptz
);
CREATE INDEX IF NOT EXISTS purchase_orders_store_created ON public.purchase_orders (store_id, created_at);
CREATE INDEX IF NOT EXISTS purchase_orders_store_number ON public.purchase_orders (store_id, po_number);

CREATE TABLE IF NOT EXISTS public.purchase_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  po_id uuid NOT NULL REFERENCES public.purchase_orders (id) ON DELETE CASCADE,
  -- No reference: a line keeps naming a product that is gone.
  product_id uuid,
  product_name text NOT NULL DEFAULT '',
  quantity numeric NOT NULL DEFAULT 0,
  unit_cost numeric NOT NULL DEFAULT 0,
  subtotal numeric NOT NULL DEFAULT 0,
  -- The line's place on the voucher, so a cancellation checks and reverses in the entered order.
  line_no int NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS purchase_items_po ON public.purchase_items (po_id, line_no);

CREATE TABLE IF NOT EXISTS public.notifications (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  type text NOT NULL,
  title text,
  body text,
  reference_id text,
  is_read boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS notifications_store_created ON public.notifications (store_id, created_at);

ALTER TABLE public.purchase_orders ENABLE ROW LEVEL SECURITY;
CREATE POLICY purchase_orders_read ON public.purchase_orders FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY purchase_orders_update ON public.purchase_orders FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_keep_stock()));
GRANT SELECT, UPDATE ON public.purchase_orders TO authenticated;

ALTER TABLE public.purchase_items ENABLE ROW LEVEL SECURITY;
CREATE POLICY purchase_items_read ON public.purchase_items FOR SELECT TO authenticated
USING (EXISTS (SELECT 1 FROM public.purchase_orders o
               WHERE o.id = purchase_items.po_id AND o.store_id = (SELECT app.store_id()))
       AND (SELECT app.is_member()));
GRANT SELECT ON public.purchase_items TO authenticated;

ALTER TABLE public.notifications ENABLE ROW LEVEL SECURITY;
CREATE POLICY notifications_read ON public.notifications FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY notifications_insert ON public.notifications FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY notifications_update ON public.notifications FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
GRANT SELECT, INSERT, UPDATE ON public.notifications TO authenticated;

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

REVOKE EXECUTE ON FUNCTION public.create_purchase_order_v1(uuid, uuid, text, timestamptz, text, uuid, text, text, text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.create_purchase_order_v1(uuid, uuid, text, timestamptz, text, uuid, text, text, text, jsonb) TO authenticated;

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

REVOKE EXECUTE ON FUNCTION public.cancel_purchase_order_v1(uuid, uuid, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.cancel_purchase_order_v1(uuid, uuid, text) TO authenticated;
