-- A whole-table cancellation that the kitchen board shows under every station filter and that
-- reaches a merged-in table's tickets; a line's note sent once, as the ticket line's free note;
-- and a table settlement that takes the points ceiling on the whole session total, as the
-- checkout sheet offers it.
SET LOCAL ROLE backend_owner;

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

CREATE OR REPLACE FUNCTION public.send_kitchen_ticket_v2(p_session_id uuid, p_store_id uuid, p_table_label text,
                                                         p_zone_label text, p_note text, p_item_ids uuid[])
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_session record;
  v_round int;
  v_ticket uuid;
  v_ids uuid[];
  v_count int;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  SELECT s.id, s.table_id INTO v_session FROM public.ban_sessions s
  WHERE s.id = p_session_id AND s.store_id = p_store_id AND s.status = 'open'
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bàn không còn mở.');
  END IF;
  -- Only this session's unsent lines among the ids, in the order given: a repeat of the same ids
  -- finds none.
  SELECT array_agg(x.id ORDER BY x.ord) INTO v_ids
  FROM (SELECT i.id, min(g.ord) AS ord
        FROM unnest(coalesce(p_item_ids, '{}'::uuid[])) WITH ORDINALITY AS g(id, ord)
        JOIN public.ban_session_items i ON i.id = g.id
        WHERE i.session_id = p_session_id AND i.store_id = p_store_id
          AND (i.kitchen_status IS NULL OR i.kitchen_status IN ('chua_gui', 'pending'))
        GROUP BY i.id) x;
  v_count := coalesce(cardinality(v_ids), 0);
  IF v_count = 0 THEN
    RETURN app_private.fail('NOTHING_TO_SEND', 'Không có món nào chưa gửi bếp.');
  END IF;
  SELECT coalesce(max(t.round), 0) + 1 INTO v_round FROM public.kitchen_tickets t WHERE t.session_id = p_session_id;
  INSERT INTO public.kitchen_tickets (store_id, session_id, table_id, zone_id, table_label, zone_label, note,
                                      status, round, sent_at)
  VALUES (p_store_id, p_session_id, v_session.table_id,
          (SELECT d.zone_id FROM public.ban_dining_tables d WHERE d.id = v_session.table_id),
          p_table_label, p_zone_label, p_note, 'cho', v_round, now())
  RETURNING id INTO v_ticket;
  INSERT INTO public.kitchen_ticket_items (ticket_id, store_id, session_item_id, product_id, product_name, name,
                                           quantity, qty, note, free_note, kitchen_note, modifiers_json,
                                           station_code, done)
  SELECT v_ticket, p_store_id, i.id, i.product_id, i.product_name, i.product_name, i.quantity, trunc(i.quantity),
         NULL, i.note, i.modifiers_json, i.modifiers_json, p.station_code, false
  FROM unnest(v_ids) WITH ORDINALITY AS l(id, ord)
  JOIN public.ban_session_items i ON i.id = l.id
  LEFT JOIN public.products p ON p.id = i.product_id AND p.store_id = p_store_id
  ORDER BY l.ord;
  UPDATE public.ban_session_items SET kitchen_status = 'da_gui' WHERE id = ANY (v_ids);
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'round', v_round, 'ticket_id', v_ticket,
                            'item_count', v_count);
END $$;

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
