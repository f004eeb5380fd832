-- The floor plan: zones, dining tables, sessions, their lines, sends, voids and settlement.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT ON public.ban_session_void_logs TO authenticated;

CREATE OR REPLACE FUNCTION app.ban_dining_tables_fill() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'UPDATE' THEN
    IF NEW.name IS DISTINCT FROM OLD.name AND NEW.label IS NOT DISTINCT FROM OLD.label THEN
      NEW.label := NEW.name;
    ELSIF NEW.label IS DISTINCT FROM OLD.label AND NEW.name IS NOT DISTINCT FROM OLD.name THEN
      NEW.name := NEW.label;
    END IF;
    IF NEW.capacity IS DISTINCT FROM OLD.capacity AND NEW.seats IS NOT DISTINCT FROM OLD.seats THEN
      NEW.seats := NEW.capacity;
    ELSIF NEW.seats IS DISTINCT FROM OLD.seats AND NEW.capacity IS NOT DISTINCT FROM OLD.capacity THEN
      NEW.capacity := NEW.seats;
    END IF;
  END IF;
  IF NEW.name IS NULL THEN NEW.name := NEW.label; ELSIF NEW.label IS NULL THEN NEW.label := NEW.name; END IF;
  IF NEW.capacity IS NULL THEN NEW.capacity := NEW.seats; ELSIF NEW.seats IS NULL THEN NEW.seats := NEW.capacity; END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS ban_dining_tables_fill ON public.ban_dining_tables;
CREATE TRIGGER ban_dining_tables_fill BEFORE INSERT OR UPDATE ON public.ban_dining_tables
  FOR EACH ROW EXECUTE FUNCTION app.ban_dining_tables_fill();

DROP TRIGGER IF EXISTS ban_zones_created_kept ON public.ban_zones;
CREATE TRIGGER ban_zones_created_kept BEFORE UPDATE ON public.ban_zones
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'none', 'created_at');

DROP TRIGGER IF EXISTS ban_dining_tables_created_kept ON public.ban_dining_tables;
CREATE TRIGGER ban_dining_tables_created_kept BEFORE UPDATE ON public.ban_dining_tables
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'none', 'created_at');

-- A session's state, read under a share lock: a line write waits behind a function holding the
-- session FOR UPDATE, and a state change waits behind line writes still running. Null when the
-- session is not of that store.
CREATE OR REPLACE FUNCTION app.ban_session_status_locked(p_session uuid, p_store uuid) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_status text;
BEGIN
  SELECT status INTO v_status FROM public.ban_sessions WHERE id = p_session AND store_id = p_store FOR SHARE;
  RETURN v_status;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_session_status_locked(uuid,uuid) TO authenticated;

-- Whether a table of the store is active, read under a share lock on it and its zone, so a
-- table or zone being put away waits for a session moving onto it and then sees it. Null when
-- the table is not of that store. As the owner: the lock needs no write right on the floor.
CREATE OR REPLACE FUNCTION app.ban_table_active_locked(p_table uuid, p_store uuid) RETURNS boolean
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_active boolean;
  v_zone uuid;
BEGIN
  SELECT is_active, zone_id INTO v_active, v_zone FROM public.ban_dining_tables
  WHERE id = p_table AND store_id = p_store FOR SHARE;
  IF v_zone IS NOT NULL THEN
    PERFORM 1 FROM public.ban_zones WHERE id = v_zone FOR SHARE;
  END IF;
  RETURN v_active;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_table_active_locked(uuid,uuid) TO authenticated;

-- A table or zone holding an open session stays active.
CREATE OR REPLACE FUNCTION app.ban_floor_active_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF OLD.is_active AND NOT NEW.is_active THEN
    IF TG_TABLE_NAME = 'ban_dining_tables' THEN
      IF EXISTS (SELECT 1 FROM public.ban_sessions s WHERE s.table_id = NEW.id AND s.status = 'open') THEN
        RAISE EXCEPTION 'TABLE_IN_USE: a table with an open session stays active' USING ERRCODE = '42501';
      END IF;
    ELSIF EXISTS (SELECT 1 FROM public.ban_sessions s JOIN public.ban_dining_tables t ON t.id = s.table_id
                  WHERE t.zone_id = NEW.id AND s.status = 'open') THEN
      RAISE EXCEPTION 'TABLE_IN_USE: a zone with an open session stays active' USING ERRCODE = '42501';
    END IF;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS ban_dining_tables_active_guard ON public.ban_dining_tables;
CREATE TRIGGER ban_dining_tables_active_guard BEFORE UPDATE OF is_active ON public.ban_dining_tables
  FOR EACH ROW EXECUTE FUNCTION app.ban_floor_active_guard();

DROP TRIGGER IF EXISTS ban_zones_active_guard ON public.ban_zones;
CREATE TRIGGER ban_zones_active_guard BEFORE UPDATE OF is_active ON public.ban_zones
  FOR EACH ROW EXECUTE FUNCTION app.ban_floor_active_guard();

DROP POLICY IF EXISTS ban_session_void_logs_read ON public.ban_session_void_logs;
CREATE POLICY ban_session_void_logs_read ON public.ban_session_void_logs FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

-- A voucher's discount on a subtotal under the counter's rules, or a refusal code.
CREATE OR REPLACE FUNCTION app.coupon_discount(p_store uuid, p_code text, p_subtotal numeric,
                                    OUT discount numeric, OUT error_code text, OUT message text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_code text := lower(trim(coalesce(p_code, '')));
  v_coupon public.coupons;
BEGIN
  discount := 0;
  IF v_code = '' THEN
    RETURN;
  END IF;
  SELECT * INTO v_coupon FROM public.coupons WHERE store_id = p_store AND lower(trim(code)) = v_code;
  IF NOT FOUND THEN
    error_code := 'COUPON_NOT_FOUND'; message := 'Không tìm thấy voucher.';
  ELSIF NOT v_coupon.is_active THEN
    error_code := 'COUPON_DISABLED'; message := 'Voucher đã tắt.';
  ELSIF v_coupon.start_date IS NOT NULL AND v_coupon.start_date > now() THEN
    error_code := 'COUPON_NOT_STARTED'; message := 'Voucher chưa đến ngày áp dụng.';
  ELSIF v_coupon.end_date IS NOT NULL AND v_coupon.end_date < now() THEN
    error_code := 'COUPON_EXPIRED'; message := 'Voucher đã hết hạn.';
  ELSIF p_subtotal < v_coupon.min_order_amount THEN
    error_code := 'COUPON_MIN_ORDER_NOT_MET'; message := 'Đơn chưa đạt giá trị tối thiểu của voucher.';
  ELSIF v_coupon.discount_type NOT IN ('percent', 'fixed') THEN
    error_code := 'INVALID_COUPON_TYPE'; message := 'Loại voucher không hợp lệ.';
  END IF;
  IF error_code IS NOT NULL THEN
    RETURN;
  END IF;
  IF v_coupon.discount_type = 'percent' THEN
    discount := app.pos_percent_of(p_subtotal, v_coupon.value);
    IF v_coupon.max_discount_amount IS NOT NULL THEN
      discount := least(greatest(discount, 0), round(v_coupon.max_discount_amount));
    END IF;
  ELSE
    discount := round(v_coupon.value);
  END IF;
  discount := least(greatest(discount, 0), p_subtotal);
END $$;

-- p_lines: [{id, product_id, product_name, unit_price, quantity, note, modifiers_json, added_at,
-- merge_into, merge_quantity}]. A line the device matched to an unsent row (merge_into, with the
-- quantity it read) is added to that row only while the row is still in the session, unsent and
-- at that quantity; otherwise it becomes its own row under its id.
CREATE OR REPLACE FUNCTION public.add_ban_session_items_v1(p_store_id uuid, p_session_id uuid, p_idempotency_key text,
                                                p_lines jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := trim(coalesce(p_idempotency_key, ''));
  v_stored jsonb;
  v_line jsonb;
  v_qty numeric;
  v_price numeric;
  v_id uuid;
  v_merge uuid;
  v_merge_qty numeric;
  v_added timestamptz;
  v_merged uuid;
  v_inserted jsonb := '[]'::jsonb;
  v_merged_ids jsonb := '[]'::jsonb;
  v_data jsonb;
  v_server numeric;
  v_prices jsonb := '[]'::jsonb;
  v_mismatch boolean := false;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF v_key = '' THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu khóa chống ghi trùng.');
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('ban_add_items' || p_store_id::text || v_key, 0));
  SELECT result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'ban_add_items' AND store_id = p_store_id AND key = v_key;
  IF FOUND THEN
    IF (v_stored #>> '{data,session_id}') IS DISTINCT FROM p_session_id::text THEN
      RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Khóa này đã dùng cho bàn khác.');
    END IF;
    RETURN jsonb_set(v_stored, '{data,is_replay}', 'true'::jsonb);
  END IF;

  PERFORM 1 FROM public.ban_sessions WHERE id = p_session_id AND store_id = p_store_id AND status = 'open' FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_OPEN', 'Bàn này đã đóng hoặc đã thanh toán.');
  END IF;
  IF p_lines IS NULL OR jsonb_typeof(p_lines) <> 'array' OR jsonb_array_length(p_lines) = 0 THEN
    RETURN app_private.fail('EMPTY_LINES', 'Chưa có món để thêm.');
  END IF;

  -- Every line is read before anything is written: a refusal writes nothing.
  FOR v_line IN SELECT e FROM jsonb_array_elements(p_lines) e LOOP
    BEGIN
      v_qty := (v_line ->> 'quantity')::numeric;
      v_price := coalesce((v_line ->> 'unit_price')::numeric, 0);
      v_id := (v_line ->> 'id')::uuid;
      v_merge := (v_line ->> 'merge_into')::uuid;
    EXCEPTION WHEN others THEN
      RETURN app_private.fail('INVALID_LINE', 'Dữ liệu món không hợp lệ.');
    END;
    IF v_qty IS NULL OR v_qty <= 0 THEN
      RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ.');
    END IF;
    IF v_id IS NULL OR v_price < 0 OR jsonb_typeof(v_line -> 'product_id') IS DISTINCT FROM 'string' THEN
      RETURN app_private.fail('INVALID_LINE', 'Dữ liệu món không hợp lệ.');
    END IF;
    v_server := app.ban_line_catalog_price(p_store_id, (v_line ->> 'product_id')::uuid,
                                           nullif(trim(coalesce(v_line ->> 'modifiers_json', '')), ''), v_qty);
    IF v_server IS NULL THEN
      RETURN app_private.fail('PRICE_UNKNOWN', 'Món, tùy chọn hoặc topping không còn trong thực đơn.');
    END IF;
    v_mismatch := v_mismatch OR abs(v_server - v_price) > 0.5;
    v_prices := v_prices || jsonb_build_object('id', v_id, 'product_id', v_line ->> 'product_id',
                                               'unit_price', v_server);
  END LOOP;
  IF v_mismatch THEN
    RETURN app_private.fail('PRICE_CHANGED', 'Giá món đã thay đổi. Vui lòng kiểm tra lại rồi thêm món.')
           || jsonb_build_object('data', jsonb_build_object('prices', v_prices));
  END IF;

  FOR v_line IN SELECT e FROM jsonb_array_elements(p_lines) e LOOP
    v_qty := (v_line ->> 'quantity')::numeric;
    -- The catalog's price, never the device's.
    v_price := app.ban_line_catalog_price(p_store_id, (v_line ->> 'product_id')::uuid,
                                          nullif(trim(coalesce(v_line ->> 'modifiers_json', '')), ''), v_qty);
    v_merge := (v_line ->> 'merge_into')::uuid;
    v_merged := NULL;
    IF v_merge IS NOT NULL THEN
      BEGIN
        v_merge_qty := (v_line ->> 'merge_quantity')::numeric;
      EXCEPTION WHEN others THEN
        v_merge_qty := NULL;
      END;
      UPDATE public.ban_session_items i
      SET quantity = i.quantity + v_qty, subtotal = v_price * (i.quantity + v_qty)
      WHERE i.id = v_merge AND i.session_id = p_session_id AND i.store_id = p_store_id
        AND i.kitchen_status IN ('chua_gui', 'pending') AND i.quantity = v_merge_qty
      RETURNING i.id INTO v_merged;
    END IF;
    IF v_merged IS NOT NULL THEN
      v_merged_ids := v_merged_ids || to_jsonb(v_merged);
    ELSE
      BEGIN
        v_added := (v_line ->> 'added_at')::timestamptz;
      EXCEPTION WHEN others THEN
        v_added := NULL;
      END;
      INSERT INTO public.ban_session_items (id, store_id, session_id, product_id, product_name, unit_price, quantity,
                                            subtotal, note, modifiers_json, added_at, kitchen_status)
      VALUES ((v_line ->> 'id')::uuid, p_store_id, p_session_id, (v_line ->> 'product_id')::uuid,
              v_line ->> 'product_name', v_price, v_qty, v_price * v_qty,
              nullif(trim(coalesce(v_line ->> 'note', '')), ''),
              nullif(trim(coalesce(v_line ->> 'modifiers_json', '')), ''),
              coalesce(v_added, now()), 'chua_gui');
      v_inserted := v_inserted || to_jsonb((v_line ->> 'id')::uuid);
    END IF;
  END LOOP;

  v_data := jsonb_build_object('session_id', p_session_id, 'inserted', v_inserted, 'merged', v_merged_ids,
                               'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, result)
  VALUES ('ban_add_items', p_store_id, v_key, jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;
GRANT EXECUTE ON FUNCTION add_ban_session_items_v1(uuid,uuid,text,jsonb) TO authenticated;

CREATE OR REPLACE FUNCTION public.settle_ban_session_v5(
  p_session_id uuid, p_store_id uuid, p_payment_method text, p_idempotency_key text,
  p_customer_id uuid DEFAULT NULL, p_points_used int DEFAULT 0, p_discount numeric DEFAULT 0,
  p_coupon_code text DEFAULT NULL, p_surcharge numeric DEFAULT 0,
  p_expected_subtotal numeric DEFAULT NULL, p_expected_quantity numeric DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := trim(coalesce(p_idempotency_key, ''));
  v_method text := lower(trim(coalesce(p_payment_method, '')));
  v_code text := lower(trim(coalesce(p_coupon_code, '')));
  v_stored jsonb;
  v_session public.ban_sessions;
  v_lines jsonb;
  v_subtotal numeric;
  v_quantity numeric;
  v_coupon record;
  v_points int := coalesce(p_points_used, 0);
  v_rate numeric;
  v_earn_rate numeric;
  v_points_value numeric := 0;
  v_discount numeric;
  v_surcharge numeric := round(coalesce(p_surcharge, 0));
  v_total numeric;
  v_customer public.customers;
  v_earned numeric := 0;
  v_order uuid := gen_random_uuid();
  v_settlement uuid := gen_random_uuid();
  v_number text;
  v_name text;
  v_deltas jsonb;
  v_data jsonb;
  v_result jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF v_key = '' THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu khóa chống thanh toán trùng.');
  END IF;
  -- The key first: a settlement booked under it is answered as booked.
  PERFORM pg_advisory_xact_lock(hashtextextended('ban_settle' || p_store_id::text || v_key, 0));
  SELECT result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'ban_settle' AND store_id = p_store_id AND key = v_key;
  IF FOUND THEN
    IF (v_stored #>> '{data,session_id}') IS DISTINCT FROM p_session_id::text THEN
      RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Khóa thanh toán này đã dùng cho bàn khác.');
    END IF;
    RETURN jsonb_set(v_stored, '{data,is_replay}', 'true'::jsonb);
  END IF;

  IF NOT app.member_can('pos.checkout') THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thanh toán.');
  END IF;

  SELECT * INTO v_session FROM public.ban_sessions WHERE id = p_session_id AND store_id = p_store_id FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_FOUND', 'Không tìm thấy phiên bàn.');
  END IF;
  IF v_session.status = 'closed' AND v_session.settlement_id IS NOT NULL THEN
    RETURN app_private.fail('SESSION_ALREADY_SETTLED', 'Bàn này đã được thanh toán.');
  END IF;
  IF v_session.status <> 'open' THEN
    RETURN app_private.fail('INVALID_STATE', 'Phiên bàn đã đóng hoặc đã hủy.');
  END IF;
  IF v_method NOT IN ('cash', 'transfer', 'card') THEN
    RETURN app_private.fail('INVALID_PAYMENT_METHOD', 'Phương thức thanh toán không hợp lệ.');
  END IF;

  SELECT coalesce(jsonb_agg(jsonb_build_object(
           'product_id', i.product_id, 'name', i.product_name, 'qty', i.quantity,
           'price', coalesce(i.unit_price, i.price, 0),
           'amount', app.pos_line_amount(i.quantity, coalesce(i.unit_price, i.price, 0)),
           'note', i.note, 'modifiers_json', i.modifiers_json,
           'cost', coalesce((SELECT p.cost_price FROM public.products p
                             WHERE p.id = i.product_id AND p.store_id = p_store_id), 0))
           ORDER BY i.added_at, i.id), '[]'::jsonb),
         coalesce(sum(app.pos_line_amount(i.quantity, coalesce(i.unit_price, i.price, 0))), 0),
         coalesce(sum(i.quantity), 0)
  INTO v_lines, v_subtotal, v_quantity
  FROM public.ban_session_items i
  WHERE i.session_id = p_session_id AND i.kitchen_status <> 'huy';
  IF jsonb_array_length(v_lines) = 0 THEN
    RETURN app_private.fail('INVALID_SESSION_ITEMS', 'Bàn chưa có món để thanh toán.');
  END IF;
  -- Only what the cashier saw is billed.
  IF (p_expected_subtotal IS NOT NULL AND abs(p_expected_subtotal - v_subtotal) > 0.5)
     OR (p_expected_quantity IS NOT NULL AND abs(p_expected_quantity - v_quantity) > 0.001) THEN
    RETURN app_private.fail('SESSION_ITEMS_CHANGED',
                            'Danh sách món vừa được cập nhật theo máy chủ. Kiểm tra lại tổng tiền.');
  END IF;

  SELECT * INTO v_coupon FROM app.coupon_discount(p_store_id, v_code, v_subtotal);
  IF v_coupon.error_code IS NOT NULL THEN
    RETURN app_private.fail(v_coupon.error_code, v_coupon.message);
  END IF;

  IF p_customer_id IS NOT NULL THEN
    SELECT * INTO v_customer FROM public.customers
    WHERE id = p_customer_id AND store_id = p_store_id AND NOT is_deleted FOR UPDATE;
    IF NOT FOUND THEN
      RETURN app_private.fail('CUSTOMER_NOT_FOUND', 'Không tìm thấy khách hàng.');
    END IF;
  END IF;
  IF v_points < 0 THEN
    RETURN app_private.fail('INVALID_POINTS', 'Số điểm không hợp lệ.');
  END IF;
  IF v_points > 0 THEN
    v_rate := app.setting_number(p_store_id, 'loyalty_redeem_rate', 1000);
    IF p_customer_id IS NULL THEN
      RETURN app_private.fail('CUSTOMER_REQUIRED', 'Cần chọn khách hàng để dùng điểm.');
    END IF;
    IF v_rate IS NULL OR v_rate <= 0 OR v_rate <> trunc(v_rate) THEN
      RETURN app_private.fail('INVALID_LOYALTY_CONFIG', 'Tỷ lệ đổi điểm của quán không hợp lệ.');
    END IF;
    -- The ceiling is on the whole session total, before the voucher, as the sheet offers it; the
    -- total below never goes under 0.
    IF v_points > floor(v_subtotal / v_rate) THEN
      RETURN app_private.fail('INVALID_POINTS', 'Số điểm vượt quá mức đơn hàng cho phép.');
    END IF;
    IF v_customer.loyalty_pts < v_points THEN
      RETURN app_private.fail('INSUFFICIENT_POINTS', 'Khách không đủ điểm.');
    END IF;
    v_points_value := app.pos_points_value(v_points, v_rate);
  END IF;
  v_discount := v_coupon.discount + v_points_value;

  IF v_surcharge < 0 OR v_surcharge > v_subtotal THEN
    RETURN app_private.fail('INVALID_SURCHARGE', 'Phụ thu không hợp lệ.');
  END IF;
  -- What the checkout sheet asks of the guest: discounts beyond the dishes also cover the surcharge.
  v_total := greatest(v_subtotal - v_discount + v_surcharge, 0);
  IF abs(coalesce(p_discount, 0) - v_discount) > 0.5 THEN
    RETURN jsonb_build_object(
      'success', false, 'error_code', 'FINANCIAL_QUOTE_CHANGED',
      'message', 'Số tiền thanh toán đã thay đổi. Vui lòng kiểm tra lại.',
      'data', jsonb_build_object('authoritative_subtotal', v_subtotal, 'authoritative_discount', v_discount,
                                 'authoritative_surcharge', v_surcharge, 'authoritative_total', v_total,
                                 'authoritative_points_discount', v_points_value,
                                 'authoritative_coupon_discount', v_coupon.discount));
  END IF;
  IF v_coupon.discount > 0 AND NOT app.member_can('pos.apply_discount') THEN
    RETURN app_private.fail('DISCOUNT_PERMISSION_DENIED', 'Bạn không có quyền áp dụng giảm giá.');
  END IF;
  IF p_customer_id IS NOT NULL THEN
    v_earn_rate := app.setting_number(p_store_id, 'loyalty_rate', 10000);
    IF v_earn_rate IS NULL OR v_earn_rate <= 0 THEN
      RETURN app_private.fail('INVALID_LOYALTY_CONFIG', 'Tỷ lệ tích điểm của quán không hợp lệ.');
    END IF;
    v_earned := floor(v_total / v_earn_rate);
  END IF;

  -- Booking: everything below commits together or not at all.
  v_number := app.next_order_number(p_store_id);
  v_name := app.member_display_name(p_store_id);

  INSERT INTO public.orders (id, store_id, order_number, status, customer_id, customer_name, subtotal, discount,
                             total, total_amount, loyalty_pts_earned, loyalty_pts_used, coupon_code, payment_method,
                             source_type, source_id, staff_id, cashier_id, created_by, user_id, waiter_id, staff_name,
                             cashier_name, created_by_name, idempotency_key)
  VALUES (v_order, p_store_id, v_number, 'completed', p_customer_id, v_customer.name, v_subtotal, v_discount,
          v_total, v_total, v_earned, v_points, nullif(v_code, ''), v_method, 'table', v_session.table_id::text,
          app.uid(), app.uid(), app.uid(), app.uid(), v_session.waiter_id, v_name, v_name, v_name, v_key);

  INSERT INTO public.order_items (order_id, store_id, product_id, product_name, name, quantity, qty, unit_price,
                                  cost_price, subtotal, note, modifiers_json)
  SELECT v_order, p_store_id, (l ->> 'product_id')::uuid, l ->> 'name', l ->> 'name', (l ->> 'qty')::numeric,
         (l ->> 'qty')::numeric, (l ->> 'price')::numeric, (l ->> 'cost')::numeric, (l ->> 'amount')::numeric,
         l ->> 'note', l ->> 'modifiers_json'
  FROM jsonb_array_elements(v_lines) l;

  INSERT INTO public.ban_session_orders (session_id, order_id, store_id) VALUES (p_session_id, v_order, p_store_id);

  INSERT INTO public.payment_settlements (id, store_id, session_id, status, subtotal, discount, surcharge,
                                          total_amount, coupon_code, coupon_discount, points_discount, points_used,
                                          payment_method, customer_id, cashier_staff_id, idempotency_key)
  VALUES (v_settlement, p_store_id, p_session_id, 'completed', v_subtotal, v_discount, v_surcharge, v_total,
          nullif(v_code, ''), v_coupon.discount, v_points_value, v_points, v_method, p_customer_id, app.uid(), v_key);

  IF p_customer_id IS NOT NULL THEN
    IF v_earned > 0 OR v_points > 0 THEN
      INSERT INTO public.loyalty_transactions (store_id, customer_id, order_id, settlement_id, pts_earned, pts_used, note)
      VALUES (p_store_id, p_customer_id, v_order, v_settlement, v_earned, v_points, 'Đơn ' || v_number);
    END IF;
    UPDATE public.customers
    SET loyalty_pts = loyalty_pts - v_points + v_earned, visit_count = visit_count + 1,
        total_spent = total_spent + v_total
    WHERE id = p_customer_id;
  END IF;

  PERFORM app.sale_finance_income(p_store_id, v_total, v_method, v_settlement::text, 'Thanh toán bàn đơn ' || v_number);

  SELECT coalesce(jsonb_agg(jsonb_build_object('product_id', d.product_id, 'delta', d.delta, 'reason', d.reason)),
                  '[]'::jsonb)
  INTO v_deltas
  FROM jsonb_array_elements(v_lines) l,
       LATERAL app.sale_stock_deltas(p_store_id, (l ->> 'product_id')::uuid, (l ->> 'qty')::numeric) d
  WHERE (l ->> 'product_id') IS NOT NULL;
  PERFORM app.apply_sale_stock(p_store_id, v_deltas, 'Đơn ' || v_number);

  UPDATE public.ban_sessions SET status = 'closed', closed_at = now(), total_amount = v_total,
                                 settlement_id = v_settlement
  WHERE id = p_session_id;

  v_data := jsonb_build_object('settlement_id', v_settlement, 'session_id', p_session_id, 'is_replay', false,
                               'total_amount', v_total, 'subtotal', v_subtotal, 'discount', v_discount,
                               'surcharge', v_surcharge, 'order_numbers', jsonb_build_array(v_number),
                               'order_ids', jsonb_build_array(v_order));
  v_result := jsonb_build_object('success', true, 'is_settled', true, 'data', v_data);
  INSERT INTO app_private.idempotency (scope, store_id, key, result) VALUES ('ban_settle', p_store_id, v_key, v_result);
  RETURN v_result;
END $$;
GRANT EXECUTE ON FUNCTION settle_ban_session_v5(uuid,uuid,text,text,uuid,integer,numeric,text,numeric,numeric,numeric) TO authenticated;

-- Whether a settlement of this store and session was committed under the key. Waits for one still
-- running. Nothing is replayed to the device, so is_replay stays false.
CREATE OR REPLACE FUNCTION public.reconcile_ban_settlement_v1(p_store_id uuid, p_session_id uuid, p_idempotency_key text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := trim(coalesce(p_idempotency_key, ''));
  v_stored jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('ban_settle' || p_store_id::text || v_key, 0));
  SELECT result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'ban_settle' AND store_id = p_store_id AND key = v_key;
  IF NOT FOUND OR (v_stored #>> '{data,session_id}') IS DISTINCT FROM p_session_id::text THEN
    RETURN jsonb_build_object('success', false, 'is_settled', false, 'error_code', 'NOT_RECONCILED',
                              'message', 'Chưa tìm thấy kết quả quyết toán đã commit.');
  END IF;
  RETURN jsonb_set(v_stored, '{data,is_replay}', 'false'::jsonb);
END $$;
GRANT EXECUTE ON FUNCTION reconcile_ban_settlement_v1(uuid,uuid,text) TO authenticated;

-- The approver of a change to sent lines: the caller when owner or manager, else the caller's own
-- unused, unexpired approval of this store, spent here. Null when there is none.
CREATE OR REPLACE FUNCTION app.ban_void_approver(p_store_id uuid, p_approval_id uuid, OUT approver_id uuid,
                                                 OUT approver_name text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF app.is_manager(p_store_id) THEN
    approver_id := app.uid();
    approver_name := app.member_display_name(p_store_id);
    RETURN;
  END IF;
  UPDATE app_private.manager_approvals a SET used_at = now()
  WHERE a.id = p_approval_id AND a.store_id = p_store_id AND a.caller_id = app.uid()
    AND a.used_at IS NULL AND a.expires_at > now()
  RETURNING a.manager_id, a.manager_name INTO approver_id, approver_name;
END $$;

-- Tickets of these lines left with nothing to make are cancelled, whether their other items were
-- finished or cancelled; a ticket already done or cancelled keeps its state.
CREATE OR REPLACE FUNCTION app.ban_close_emptied_tickets(p_line_ids uuid[]) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  UPDATE public.kitchen_tickets t SET status = 'huy', done_at = now()
  WHERE t.id IN (SELECT k.ticket_id FROM public.kitchen_ticket_items k WHERE k.session_item_id = ANY (p_line_ids))
    AND t.status IN ('cho', 'dang_lam')
    AND NOT EXISTS (SELECT 1 FROM public.kitchen_ticket_items o WHERE o.ticket_id = t.id AND NOT o.done)
$$;

CREATE OR REPLACE FUNCTION public.void_ban_session_lines_v1(p_store_id uuid, p_session_id uuid, p_changes jsonb,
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
GRANT EXECUTE ON FUNCTION void_ban_session_lines_v1(uuid,uuid,jsonb,text,text,boolean,uuid) TO authenticated;

CREATE OR REPLACE FUNCTION public.cancel_ban_session_v1(p_store_id uuid, p_session_id uuid, p_line_ids uuid[],
                                                        p_reason text, p_label text, p_approval_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_table text;
  v_approver record;
  v_approver_name text;
  v_amount numeric;
  v_details jsonb;
  v_lines int;
  v_cancelled uuid[];
  v_tickets uuid[];
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  IF app.trim_ws(coalesce(p_reason, '')) = '' THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do huỷ không hợp lệ.');
  END IF;
  SELECT coalesce(d.name, '') INTO v_table
  FROM public.ban_sessions s LEFT JOIN public.ban_dining_tables d ON d.id = s.table_id
  WHERE s.id = p_session_id AND s.store_id = p_store_id AND s.status = 'open'
  FOR UPDATE OF s;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bàn không còn mở.');
  END IF;
  -- The device lists what it shows; a line added or cancelled elsewhere meanwhile stops the call.
  PERFORM 1 FROM public.ban_session_items i WHERE i.session_id = p_session_id ORDER BY i.id FOR UPDATE;
  IF EXISTS (SELECT x FROM unnest(coalesce(p_line_ids, '{}'::uuid[])) AS x
             EXCEPT
             SELECT i.id FROM public.ban_session_items i
             WHERE i.session_id = p_session_id AND i.store_id = p_store_id AND i.kitchen_status <> 'huy')
     OR EXISTS (SELECT i.id FROM public.ban_session_items i
                WHERE i.session_id = p_session_id AND i.store_id = p_store_id AND i.kitchen_status <> 'huy'
                EXCEPT
                SELECT x FROM unnest(coalesce(p_line_ids, '{}'::uuid[])) AS x) THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END IF;

  SELECT * INTO v_approver FROM app.ban_void_approver(p_store_id, p_approval_id);
  IF v_approver.approver_id IS NULL THEN
    RETURN app_private.fail('APPROVAL_REQUIRED', 'Cần quản lý duyệt.');
  END IF;
  v_approver_name := coalesce(nullif(v_approver.approver_name, ''), 'Quản lý');

  SELECT coalesce(sum(i.quantity * coalesce(i.unit_price, i.price, 0)), 0),
         coalesce(jsonb_agg(jsonb_build_object('product_name', i.product_name, 'quantity', i.quantity,
                                               'subtotal', i.quantity * coalesce(i.unit_price, i.price, 0))
                            ORDER BY i.added_at, i.id), '[]'::jsonb),
         count(*)
  INTO v_amount, v_details, v_lines
  FROM public.ban_session_items i
  WHERE i.session_id = p_session_id AND i.kitchen_status <> 'huy';
  INSERT INTO public.void_audit_logs (store_id, void_type, reference_id, label, requested_by_user_id, requested_by_name,
                                      approved_by_user_id, approved_by_name, reason, amount, details_json)
  VALUES (p_store_id, 'cancel_table', p_session_id::text, coalesce(p_label, v_table), app.uid(),
          coalesce(nullif(app.member_display_name(p_store_id), ''), 'Nhân viên'), v_approver.approver_id,
          v_approver_name, p_reason, v_amount, v_details::text);
  INSERT INTO public.ban_session_void_logs (store_id, session_id, table_label, product_name, action, old_qty, new_qty,
                                            reason, staff_name)
  SELECT p_store_id, p_session_id, coalesce(p_label, v_table), i.product_name, 'cancel', i.quantity, 0,
         'Huỷ bàn: ' || p_reason, v_approver_name
  FROM public.ban_session_items i
  WHERE i.session_id = p_session_id AND i.kitchen_status IN ('da_gui', 'dang_lam', 'xong')
  ORDER BY i.added_at, i.id;
  SELECT array_agg(i.id) INTO v_cancelled FROM public.ban_session_items i
  WHERE i.session_id = p_session_id AND i.kitchen_status <> 'huy';
  -- A table merged in keeps its tickets on its own closed session while its lines are here.
  SELECT array_agg(t.id ORDER BY t.id) INTO v_tickets
  FROM public.kitchen_tickets t
  WHERE t.store_id = p_store_id AND t.status IN ('cho', 'dang_lam')
    AND (t.session_id = p_session_id
         OR EXISTS (SELECT 1 FROM public.kitchen_ticket_items k
                    WHERE k.ticket_id = t.id AND k.session_item_id = ANY (v_cancelled)));
  UPDATE public.ban_session_items SET kitchen_status = 'huy' WHERE id = ANY (v_cancelled);
  -- A board filtered by station judges a ticket by its lines: nothing of it is left to make.
  UPDATE public.kitchen_ticket_items SET done = true
  WHERE NOT done AND (session_item_id = ANY (v_cancelled) OR ticket_id = ANY (v_tickets));
  UPDATE public.kitchen_tickets SET status = 'huy', done_at = now() WHERE id = ANY (v_tickets);
  UPDATE public.ban_sessions SET status = 'cancelled', closed_at = now() WHERE id = p_session_id;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', NULL,
                            'data', jsonb_build_object('lines', v_lines, 'amount', v_amount,
                                                       'approved_by_name', v_approver_name));
END $$;
GRANT EXECUTE ON FUNCTION cancel_ban_session_v1(uuid,uuid,uuid[],text,text,uuid) TO authenticated;

CREATE OR REPLACE FUNCTION app.ban_session_items_sent_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() OR OLD.kitchen_status IN ('chua_gui', 'pending') THEN
    RETURN NEW;
  END IF;
  IF NEW.quantity IS DISTINCT FROM OLD.quantity
     OR NEW.unit_price IS DISTINCT FROM OLD.unit_price
     OR NEW.price IS DISTINCT FROM OLD.price
     OR NEW.subtotal IS DISTINCT FROM OLD.subtotal
     OR NEW.product_id IS DISTINCT FROM OLD.product_id
     OR NEW.modifiers_json IS DISTINCT FROM OLD.modifiers_json THEN
    RAISE EXCEPTION 'SENT_LINE_NEEDS_APPROVAL' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_session_items_sent_guard() TO authenticated;

DROP TRIGGER IF EXISTS ban_session_items_sent_guard ON public.ban_session_items;
CREATE TRIGGER ban_session_items_sent_guard BEFORE UPDATE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_sent_guard();

-- Null when the product, an option or a topping is not the store's (or the options are not a
-- list the dine-in screens write).
CREATE OR REPLACE FUNCTION app.ban_line_catalog_price(p_store uuid, p_product uuid, p_modifiers text, p_quantity numeric)
RETURNS numeric
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_unit numeric;
  v_toppings numeric := 0;
  v_mods jsonb;
  v_el jsonb;
  v_add numeric;
  v_portions numeric;
BEGIN
  IF p_product IS NULL OR p_quantity IS NULL OR p_quantity <= 0 THEN
    RETURN NULL;
  END IF;
  SELECT coalesce(p.sell_price, 0) INTO v_unit FROM public.products p WHERE p.id = p_product AND p.store_id = p_store;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  IF p_modifiers IS NULL OR app.trim_ws(p_modifiers) = '' THEN
    RETURN v_unit;
  END IF;
  BEGIN
    v_mods := p_modifiers::jsonb;
  EXCEPTION WHEN others THEN
    RETURN NULL;
  END;
  IF jsonb_typeof(v_mods) <> 'array' THEN
    RETURN NULL;
  END IF;
  FOR v_el IN SELECT e FROM jsonb_array_elements(v_mods) e LOOP
    IF jsonb_typeof(v_el) <> 'object' OR jsonb_typeof(v_el -> 'id') IS DISTINCT FROM 'string' THEN
      RETURN NULL;
    END IF;
    BEGIN
      IF v_el ->> 'type' = 'topping' THEN
        v_portions := app_private.topping_portions(v_el, p_quantity);
        IF v_portions IS NULL OR v_portions < 1 THEN
          RETURN NULL;
        END IF;
        SELECT coalesce(t.sell_price, 0) INTO v_add FROM public.products t
        WHERE t.id = (v_el ->> 'id')::uuid AND t.store_id = p_store;
        IF NOT FOUND THEN
          RETURN NULL;
        END IF;
        v_toppings := v_toppings + v_add * v_portions;
      ELSE
        SELECT coalesce(m.price_adjust, 0) INTO v_add FROM public.product_modifiers m
        WHERE m.id = (v_el ->> 'id')::uuid AND m.product_id = p_product AND m.store_id = p_store;
        IF NOT FOUND THEN
          RETURN NULL;
        END IF;
        v_unit := v_unit + v_add;
      END IF;
    EXCEPTION WHEN invalid_text_representation OR numeric_value_out_of_range THEN
      RETURN NULL;
    END;
  END LOOP;
  RETURN v_unit + v_toppings / p_quantity;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_line_catalog_price(uuid,uuid,text,numeric) TO authenticated;

-- Direct writes (the counter's kitchen send, a re-count of an unsent line): a price more than
-- half a đồng off the catalog's is refused; within it the catalog's exact price is stored, and
-- the subtotal always follows price and quantity. A re-count keeps the line's own price, so a
-- menu edit during service does not block it.
CREATE OR REPLACE FUNCTION app.ban_session_items_catalog_price() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_server numeric;
BEGIN
  -- A sent line's price columns are the sent-line guard's to refuse.
  IF app.is_server_write() OR (TG_OP = 'UPDATE' AND OLD.kitchen_status NOT IN ('chua_gui', 'pending')) THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT'
     OR NEW.unit_price IS DISTINCT FROM OLD.unit_price OR NEW.price IS DISTINCT FROM OLD.price
     OR NEW.product_id IS DISTINCT FROM OLD.product_id OR NEW.modifiers_json IS DISTINCT FROM OLD.modifiers_json THEN
    v_server := app.ban_line_catalog_price(NEW.store_id, NEW.product_id, NEW.modifiers_json, NEW.quantity);
    IF v_server IS NULL THEN
      RAISE EXCEPTION 'PRICE_UNKNOWN' USING ERRCODE = '22023';
    END IF;
    IF abs(coalesce(NEW.unit_price, NEW.price, -1) - v_server) > 0.5
       OR (NEW.price IS NOT NULL AND abs(NEW.price - v_server) > 0.5) THEN
      RAISE EXCEPTION 'PRICE_CHANGED' USING ERRCODE = '22023',
        DETAIL = jsonb_build_object('id', NEW.id, 'product_id', NEW.product_id, 'unit_price', v_server)::text;
    END IF;
    NEW.unit_price := v_server;
    IF NEW.price IS NOT NULL THEN
      NEW.price := v_server;
    END IF;
  ELSIF NEW.quantity IS NOT DISTINCT FROM OLD.quantity AND NEW.subtotal IS NOT DISTINCT FROM OLD.subtotal THEN
    RETURN NEW;
  END IF;
  NEW.subtotal := coalesce(NEW.unit_price, NEW.price, 0) * NEW.quantity;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_session_items_catalog_price() TO authenticated;

DROP TRIGGER IF EXISTS ban_session_items_price ON public.ban_session_items;
CREATE TRIGGER ban_session_items_price BEFORE INSERT OR UPDATE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_catalog_price();

CREATE OR REPLACE FUNCTION app.ban_session_items_stay_sent() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_was_sent boolean;
  v_is_sent boolean := NEW.kitchen_status NOT IN ('chua_gui', 'pending');
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF v_is_sent AND NEW.kitchen_status <> 'huy' THEN
      RAISE EXCEPTION 'SENT_LINE_BY_SEND_ONLY: a line reaches the kitchen only through its send' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  v_was_sent := OLD.kitchen_status NOT IN ('chua_gui', 'pending');
  IF v_was_sent AND NOT v_is_sent THEN
    RAISE EXCEPTION 'SENT_LINE_STAYS_SENT: a sent line never goes back to unsent' USING ERRCODE = '42501';
  END IF;
  -- A cancellation is no send: a manager cancels an unsent line directly.
  IF v_is_sent AND NOT v_was_sent AND NEW.kitchen_status <> 'huy' THEN
    RAISE EXCEPTION 'SENT_LINE_BY_SEND_ONLY: a line reaches the kitchen only through its send' USING ERRCODE = '42501';
  END IF;
  IF NEW.product_name IS DISTINCT FROM OLD.product_name
     AND (v_was_sent OR NOT EXISTS (SELECT 1 FROM public.ban_sessions s
                                     WHERE s.id = OLD.session_id AND s.status = 'open')) THEN
    RAISE EXCEPTION 'SENT_LINE_NEEDS_APPROVAL' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_session_items_stay_sent() TO authenticated;

DROP TRIGGER IF EXISTS ban_session_items_stay_sent ON public.ban_session_items;
CREATE TRIGGER ban_session_items_stay_sent BEFORE INSERT OR UPDATE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_stay_sent();

DROP POLICY IF EXISTS kitchen_tickets_update ON public.kitchen_tickets;
CREATE POLICY kitchen_tickets_update ON public.kitchen_tickets FOR UPDATE TO authenticated
  USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
  WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS kitchen_ticket_items_update ON public.kitchen_ticket_items;
CREATE POLICY kitchen_ticket_items_update ON public.kitchen_ticket_items FOR UPDATE TO authenticated
  USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
  WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

-- The kitchen's own columns; a line's modifiers may be filled once from its note, when the send
-- kept them there alone.
CREATE OR REPLACE FUNCTION app.kitchen_tickets_kitchen_columns() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_TABLE_NAME = 'kitchen_tickets' THEN
    IF (to_jsonb(NEW) - ARRAY['status', 'started_at', 'done_at'])
       IS DISTINCT FROM (to_jsonb(OLD) - ARRAY['status', 'started_at', 'done_at']) THEN
      RAISE EXCEPTION 'KITCHEN_TICKET_AS_SENT: a ticket keeps what was sent' USING ERRCODE = '42501';
    END IF;
  ELSIF (to_jsonb(NEW) - ARRAY['done', 'kitchen_note', 'free_note', 'modifiers_json'])
        IS DISTINCT FROM (to_jsonb(OLD) - ARRAY['done', 'kitchen_note', 'free_note', 'modifiers_json'])
        OR (NEW.modifiers_json IS DISTINCT FROM OLD.modifiers_json
            AND (coalesce(btrim(OLD.modifiers_json), '') <> '' OR NEW.modifiers_json IS DISTINCT FROM OLD.kitchen_note)) THEN
    RAISE EXCEPTION 'KITCHEN_TICKET_AS_SENT: a ticket keeps what was sent' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.kitchen_tickets_kitchen_columns() TO authenticated;

DROP TRIGGER IF EXISTS kitchen_tickets_kitchen_columns ON public.kitchen_tickets;
CREATE TRIGGER kitchen_tickets_kitchen_columns BEFORE UPDATE ON public.kitchen_tickets
  FOR EACH ROW EXECUTE FUNCTION app.kitchen_tickets_kitchen_columns();

DROP TRIGGER IF EXISTS kitchen_ticket_items_kitchen_columns ON public.kitchen_ticket_items;
CREATE TRIGGER kitchen_ticket_items_kitchen_columns BEFORE UPDATE ON public.kitchen_ticket_items
  FOR EACH ROW EXECUTE FUNCTION app.kitchen_tickets_kitchen_columns();

-- A table session's waiter: the opener names themselves; moving a table to another waiter, or
-- taking one over, is a manager's.
CREATE OR REPLACE FUNCTION app.ban_sessions_waiter_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() OR app.is_manager(NEW.store_id) THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NEW.waiter_id IS NOT NULL AND NEW.waiter_id IS DISTINCT FROM app.uid() THEN
      RAISE EXCEPTION 'WAITER_IS_THE_OPENER: a table is opened in the opener''s own name' USING ERRCODE = '42501';
    END IF;
  ELSIF NEW.waiter_id IS DISTINCT FROM OLD.waiter_id THEN
    RAISE EXCEPTION 'WAITER_MOVED_BY_MANAGER: only a manager gives a table to another waiter' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_sessions_waiter_guard() TO authenticated;

DROP TRIGGER IF EXISTS ban_sessions_waiter_guard ON public.ban_sessions;
CREATE TRIGGER ban_sessions_waiter_guard BEFORE INSERT OR UPDATE ON public.ban_sessions
  FOR EACH ROW EXECUTE FUNCTION app.ban_sessions_waiter_guard();

-- The clock-in photo is taken with the clock-in; the late marks are the clock-in's own, written
-- once within its first minutes.
CREATE OR REPLACE FUNCTION app.staff_shifts_clock_in_marks() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'a shift keeps its id' USING ERRCODE = '42501';
  END IF;
  IF (NEW.photo_url, NEW.drive_file_id) IS DISTINCT FROM (OLD.photo_url, OLD.drive_file_id) THEN
    RAISE EXCEPTION 'a shift keeps the photo of its clock-in' USING ERRCODE = '42501';
  END IF;
  IF (NEW.is_late, NEW.late_minutes, NEW.assignment_id) IS DISTINCT FROM (OLD.is_late, OLD.late_minutes, OLD.assignment_id)
     AND NOT app.is_manager(OLD.store_id) AND now() > OLD.clock_in + interval '10 minutes' THEN
    RAISE EXCEPTION 'late marks are written once, while the shift is open' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.staff_shifts_clock_in_marks() TO authenticated;

DROP TRIGGER IF EXISTS staff_shifts_clock_in_marks ON public.staff_shifts;
CREATE TRIGGER staff_shifts_clock_in_marks BEFORE UPDATE ON public.staff_shifts
  FOR EACH ROW EXECUTE FUNCTION app.staff_shifts_clock_in_marks();

-- A bug report names the caller's own account and one of the caller's stores, or neither.
CREATE OR REPLACE FUNCTION app.bug_report_names_own(p_user text, p_store text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT (p_user = '' OR p_user = app.uid()::text)
     AND (p_store = '' OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id::text = p_store AND app.is_member_any(s.id)))
$$;
GRANT EXECUTE ON FUNCTION app.bug_report_names_own(text,text) TO anon, authenticated;

DROP POLICY IF EXISTS bug_reports_insert ON public.bug_reports;
CREATE POLICY bug_reports_insert ON public.bug_reports FOR INSERT TO anon, authenticated
WITH CHECK (app.bug_report_names_own(user_id, store_id));
