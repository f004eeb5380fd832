-- Adding lines to a table session once per request key, settling a session once per
-- idempotency key, and looking a settlement up by its key after a lost reply. The money rules and
-- the booking pieces (order number, cash-book income, stock, display name) are the counter sale's.
SET LOCAL ROLE backend_owner;

-- A voucher's discount on a subtotal under the counter's rules, or a refusal code.
CREATE FUNCTION app.coupon_discount(p_store uuid, p_code text, p_subtotal numeric,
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

-- Lines --------------------------------------------------------------------------------------

-- p_lines: [{id, product_id, product_name, unit_price, quantity, note, modifiers_json, added_at,
-- merge_into, merge_quantity}]. A line the device matched to an unsent row (merge_into, with the
-- quantity it read) is added to that row only while the row is still in the session, unsent and
-- at that quantity; otherwise it becomes its own row under its id.
CREATE FUNCTION public.add_ban_session_items_v1(p_store_id uuid, p_session_id uuid, p_idempotency_key text,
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
  END LOOP;

  FOR v_line IN SELECT e FROM jsonb_array_elements(p_lines) e LOOP
    v_qty := (v_line ->> 'quantity')::numeric;
    v_price := coalesce((v_line ->> 'unit_price')::numeric, 0);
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

-- Settlement ---------------------------------------------------------------------------------

CREATE FUNCTION public.settle_ban_session_v5(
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
    IF v_points > floor(greatest(v_subtotal - v_coupon.discount, 0) / v_rate) THEN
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
  v_total := greatest(v_subtotal - v_discount, 0) + v_surcharge;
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

-- Whether a settlement of this store and session was committed under the key. Waits for one still
-- running. Nothing is replayed to the device, so is_replay stays false.
CREATE FUNCTION public.reconcile_ban_settlement_v1(p_store_id uuid, p_session_id uuid, p_idempotency_key text)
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

REVOKE EXECUTE ON FUNCTION
  app.coupon_discount(uuid, text, numeric),
  public.add_ban_session_items_v1(uuid, uuid, text, jsonb),
  public.settle_ban_session_v5(uuid, uuid, text, text, uuid, int, numeric, text, numeric, numeric, numeric),
  public.reconcile_ban_settlement_v1(uuid, uuid, text)
FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  public.add_ban_session_items_v1(uuid, uuid, text, jsonb),
  public.settle_ban_session_v5(uuid, uuid, text, text, uuid, int, numeric, text, numeric, numeric, numeric),
  public.reconcile_ban_settlement_v1(uuid, uuid, text)
TO authenticated;
