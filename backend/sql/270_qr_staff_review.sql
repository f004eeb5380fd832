-- Staff side of guest ordering: a member of the request's store claims it, edits its lines or
-- table, sends a table order to the kitchen or books a counter order's payment, or rejects it.
-- Every function checks that p_store_id is the token's store and the caller its member, works
-- under the request's row lock, bumps `version` and `updated_at` with every change, and answers
-- in the envelope of the guest functions. Sending reuses the table kitchen send and the counter
-- sale's booking, so a QR order is cooked and booked exactly as any other.
SET LOCAL ROLE backend_owner;

-- The request as staff see it: every column but the guest's replay record, with its lines.
CREATE OR REPLACE FUNCTION app_private.qr_request_json(p_id uuid) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT to_jsonb(r) - 'submit_answer' - 'request_fingerprint' - 'payload_hash' - 'idempotency_key'
         || jsonb_build_object('items', coalesce((
              SELECT jsonb_agg(to_jsonb(i) - 'store_id' ORDER BY i.sort_order)
              FROM public.qr_request_items i WHERE i.request_id = r.id), '[]'::jsonb))
  FROM public.qr_requests r WHERE r.id = p_id
$$;

-- The caller's store and membership, then the request of that store under its row lock. The
-- refusal is NULL when the request may be worked on.
CREATE OR REPLACE FUNCTION app_private.qr_staff_request(p_request_id uuid, p_store_id uuid,
                                                        OUT request public.qr_requests, OUT refusal jsonb)
LANGUAGE plpgsql VOLATILE AS $$
BEGIN
  PERFORM app.expire_qr_requests();
  IF p_store_id IS NULL OR p_store_id IS DISTINCT FROM app.store_id() OR NOT app.is_member(p_store_id) THEN
    refusal := app_private.fail('WRONG_STORE', 'Mã QR này thuộc về một cửa hàng khác.');
    RETURN;
  END IF;
  SELECT * INTO request FROM public.qr_requests r WHERE r.id = p_request_id AND r.store_id = p_store_id FOR UPDATE;
  IF request.id IS NULL THEN
    refusal := app_private.fail('WRONG_STORE', 'Mã QR này thuộc về một cửa hàng khác.');
  END IF;
END $$;

-- The checks every change of a claimed request shares: still waiting on staff, claimed by the
-- caller, and the version the device read.
CREATE OR REPLACE FUNCTION app_private.qr_claimer_refusal(r public.qr_requests, p_version int) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT CASE
    WHEN r.status = 'sent_kitchen' THEN app_private.fail('ALREADY_SENT', 'Đơn hàng đã được gửi bếp trước đó.')
    WHEN r.status = 'expired' THEN app_private.fail('REQUEST_EXPIRED', 'Mã QR đã hết hạn. Vui lòng yêu cầu khách tạo lại.')
    WHEN r.status <> 'claimed' THEN app_private.fail('INVALID_STATE', 'Trạng thái đơn hàng không hợp lệ.')
    WHEN r.claimed_by IS DISTINCT FROM app.uid() THEN
      app_private.fail('NOT_CLAIMER', 'Đơn này đang do nhân viên khác xử lý.')
    WHEN p_version IS NULL OR p_version <> r.version THEN
      app_private.fail('VERSION_CONFLICT', 'Đơn hàng đã được cập nhật bởi thiết bị khác. Vui lòng tải lại.')
  END
$$;

CREATE OR REPLACE FUNCTION public.claim_qr_request_v4(p_request_id uuid, p_store_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
  r public.qr_requests;
BEGIN
  SELECT * INTO v_found FROM app_private.qr_staff_request(p_request_id, p_store_id);
  IF v_found.refusal IS NOT NULL THEN RETURN v_found.refusal; END IF;
  r := v_found.request;
  IF r.status = 'claimed' AND r.claimed_by IS DISTINCT FROM app.uid() THEN
    RETURN app_private.fail('ALREADY_CLAIMED', 'Đơn hàng này đã được nhân viên khác tiếp nhận.');
  END IF;
  IF r.status = 'submitted' THEN
    UPDATE public.qr_requests SET status = 'claimed', claimed_by = app.uid(), claimed_at = now(),
                                  version = version + 1, updated_at = now()
    WHERE id = r.id;
  ELSIF r.status <> 'claimed' THEN
    RETURN app_private.fail('INVALID_STATE', 'Trạng thái đơn hàng không hợp lệ.');
  END IF;
  RETURN app_private.qr_ok(app_private.qr_request_json(r.id));
END $$;

CREATE OR REPLACE FUNCTION public.get_qr_request_detail_v4(p_request_id uuid, p_store_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
BEGIN
  SELECT * INTO v_found FROM app_private.qr_staff_request(p_request_id, p_store_id);
  IF v_found.refusal IS NOT NULL THEN RETURN v_found.refusal; END IF;
  RETURN app_private.qr_ok(app_private.qr_request_json((v_found.request).id));
END $$;

CREATE OR REPLACE FUNCTION public.update_qr_order_items_v4(p_request_id uuid, p_store_id uuid,
                                                           p_expected_version int, p_items jsonb) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
  r public.qr_requests;
  v_refusal jsonb;
  v_line jsonb;
  v_mod jsonb;
  v_product public.products;
  v_topping public.products;
  v_mods jsonb;
  v_unit numeric;
  v_qty int;
  v_total numeric := 0;
  v_lines jsonb := '[]'::jsonb;
  v_sort int := 0;
  v_version int;
BEGIN
  SELECT * INTO v_found FROM app_private.qr_staff_request(p_request_id, p_store_id);
  IF v_found.refusal IS NOT NULL THEN RETURN v_found.refusal; END IF;
  r := v_found.request;
  v_refusal := app_private.qr_claimer_refusal(r, p_expected_version);
  IF v_refusal IS NOT NULL THEN RETURN v_refusal; END IF;
  -- The guest's bounds hold for staff too; the lines keep the order staff gave them.
  IF app_private.qr_normalise_items(p_items) IS NULL THEN
    RETURN app_private.qr_invalid_items();
  END IF;
  FOR v_line IN SELECT value FROM jsonb_array_elements(p_items) LOOP
    v_qty := app_private.qr_count(v_line -> 'quantity');
    v_product := NULL;
    SELECT * INTO v_product FROM public.products p
    WHERE p.id = (v_line ->> 'product_id')::uuid AND p.store_id = p_store_id
      AND p.is_available AND p.is_active AND NOT p.is_deleted AND NOT p.is_topping;
    IF v_product.id IS NULL THEN
      RETURN app_private.fail('PRODUCT_NOT_AVAILABLE', 'Món ăn không tồn tại hoặc đang tạm ngưng phục vụ.');
    END IF;
    v_unit := coalesce(v_product.sell_price, 0);
    v_mods := '[]'::jsonb;
    IF jsonb_typeof(v_line -> 'modifiers_json') = 'array' THEN
      FOR v_mod IN SELECT value FROM jsonb_array_elements(v_line -> 'modifiers_json') LOOP
        v_topping := NULL;
        SELECT t.* INTO v_topping FROM public.products t
        JOIN public.product_topping_links l ON l.topping_id = t.id AND l.product_id = v_product.id
        WHERE t.id = (v_mod ->> 'id')::uuid AND t.store_id = p_store_id AND app_private.qr_topping_ok(t);
        IF v_topping.id IS NULL THEN
          RETURN app_private.qr_invalid_items();
        END IF;
        v_unit := v_unit + coalesce(v_topping.sell_price, 0) * app_private.qr_count(coalesce(v_mod -> 'quantity', '1'));
        v_mods := v_mods || jsonb_build_object('id', v_topping.id, 'type', 'topping', 'name', v_topping.name,
                                               'price', coalesce(v_topping.sell_price, 0),
                                               'quantity', app_private.qr_count(coalesce(v_mod -> 'quantity', '1')));
      END LOOP;
    END IF;
    v_lines := v_lines || jsonb_build_object('product_id', v_product.id, 'product_name', v_product.name,
                                             'unit_price', v_unit, 'quantity', v_qty, 'modifiers_json', v_mods,
                                             'note', app.trim_ws(coalesce(v_line ->> 'note', '')));
    v_total := v_total + v_unit * v_qty;
  END LOOP;

  DELETE FROM public.qr_request_items WHERE request_id = r.id;
  FOR v_line IN SELECT value FROM jsonb_array_elements(v_lines) LOOP
    INSERT INTO public.qr_request_items (request_id, store_id, product_id, product_name, unit_price, quantity,
                                         subtotal, modifiers_json, note, sort_order)
    VALUES (r.id, p_store_id, (v_line ->> 'product_id')::uuid, v_line ->> 'product_name',
            (v_line ->> 'unit_price')::numeric, (v_line ->> 'quantity')::int,
            (v_line ->> 'unit_price')::numeric * (v_line ->> 'quantity')::int, v_line -> 'modifiers_json',
            v_line ->> 'note', v_sort);
    v_sort := v_sort + 1;
  END LOOP;
  UPDATE public.qr_requests SET total_amount = v_total, version = version + 1, updated_at = now()
  WHERE id = r.id RETURNING version INTO v_version;
  RETURN app_private.qr_ok(jsonb_build_object('version', v_version, 'total_amount', v_total));
END $$;

CREATE OR REPLACE FUNCTION public.set_qr_order_table_v4(p_request_id uuid, p_store_id uuid, p_table_id uuid)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
  r public.qr_requests;
  v_refusal jsonb;
  v_name text;
  v_version int;
BEGIN
  SELECT * INTO v_found FROM app_private.qr_staff_request(p_request_id, p_store_id);
  IF v_found.refusal IS NOT NULL THEN RETURN v_found.refusal; END IF;
  r := v_found.request;
  v_refusal := app_private.qr_claimer_refusal(r, r.version);
  IF v_refusal IS NOT NULL THEN RETURN v_refusal; END IF;
  IF r.type <> 'TABLE_SHARED' THEN
    RETURN app_private.fail('INVALID_STATE', 'Trạng thái đơn hàng không hợp lệ.');
  END IF;
  SELECT coalesce(b.name, b.label, '') INTO v_name FROM public.ban_dining_tables b
  WHERE b.id = p_table_id AND b.store_id = p_store_id AND b.is_active;
  IF NOT FOUND THEN
    RETURN app_private.fail('TABLE_NOT_FOUND', 'Không tìm thấy bàn đã chọn hoặc bàn đang bị khóa.');
  END IF;
  UPDATE public.qr_requests SET table_id = p_table_id, table_name = v_name, version = version + 1,
                                updated_at = now()
  WHERE id = r.id RETURNING version INTO v_version;
  RETURN app_private.qr_ok(jsonb_build_object('version', v_version, 'table_id', p_table_id, 'table_name', v_name));
END $$;

CREATE OR REPLACE FUNCTION public.cancel_qr_order_v4(p_request_id uuid, p_store_id uuid, p_reason text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
  r public.qr_requests;
  v_reason text := left(app.trim_ws(coalesce(p_reason, '')), 300);
BEGIN
  SELECT * INTO v_found FROM app_private.qr_staff_request(p_request_id, p_store_id);
  IF v_found.refusal IS NOT NULL THEN RETURN v_found.refusal; END IF;
  r := v_found.request;
  IF r.status NOT IN ('submitted', 'claimed') THEN
    RETURN app_private.fail('INVALID_STATE', 'Trạng thái đơn hàng không hợp lệ.');
  END IF;
  IF r.status = 'claimed' AND r.claimed_by IS DISTINCT FROM app.uid() THEN
    RETURN app_private.fail('NOT_CLAIMER', 'Đơn này đang do nhân viên khác xử lý.');
  END IF;
  UPDATE public.qr_requests SET status = 'rejected', reject_reason = v_reason, version = version + 1,
                                updated_at = now()
  WHERE id = r.id;
  RETURN app_private.qr_ok(jsonb_build_object('status', 'rejected', 'reject_reason', v_reason));
END $$;

-- A table order: its lines join the table's open session (opened when there is none) and go to
-- the kitchen in one ticket, all in this transaction.
CREATE OR REPLACE FUNCTION public.approve_and_send_table_v4(p_request_id uuid, p_store_id uuid, p_version int)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
  r public.qr_requests;
  v_refusal jsonb;
  v_mode text;
  v_session uuid;
  v_ids uuid[];
  v_zone text;
  v_send jsonb;
  v_version int;
BEGIN
  SELECT * INTO v_found FROM app_private.qr_staff_request(p_request_id, p_store_id);
  IF v_found.refusal IS NOT NULL THEN RETURN v_found.refusal; END IF;
  r := v_found.request;
  IF r.type <> 'TABLE_SHARED' AND r.status <> 'sent_kitchen' THEN
    SELECT c.payment_mode INTO v_mode FROM public.qr_channels c WHERE c.id = r.channel_id;
    IF v_mode = 'PAY_BEFORE_KITCHEN' THEN
      RETURN app_private.fail('PAYMENT_REQUIRED', 'Đơn mang đi yêu cầu thanh toán trước khi gửi bếp.');
    END IF;
    RETURN app_private.fail('INVALID_STATE', 'Trạng thái đơn hàng không hợp lệ.');
  END IF;
  v_refusal := app_private.qr_claimer_refusal(r, p_version);
  IF v_refusal IS NOT NULL THEN RETURN v_refusal; END IF;
  IF r.table_id IS NULL THEN
    RETURN app_private.fail('TABLE_REQUIRED', 'Vui lòng chọn bàn trước khi gửi đơn.');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.qr_request_items i WHERE i.request_id = r.id) THEN
    RETURN app_private.qr_invalid_items();
  END IF;
  PERFORM 1 FROM public.ban_dining_tables b WHERE b.id = r.table_id AND b.store_id = p_store_id AND b.is_active;
  IF NOT FOUND THEN
    RETURN app_private.fail('TABLE_NOT_FOUND', 'Không tìm thấy bàn đã chọn hoặc bàn đang bị khóa.');
  END IF;

  SELECT s.id INTO v_session FROM public.ban_sessions s
  WHERE s.table_id = r.table_id AND s.store_id = p_store_id AND s.status = 'open' FOR UPDATE;
  IF v_session IS NULL THEN
    INSERT INTO public.ban_sessions (store_id, table_id, status, opened_at, waiter_id)
    VALUES (p_store_id, r.table_id, 'open', now(), app.uid())
    RETURNING id INTO v_session;
  END IF;
  WITH added AS (
    INSERT INTO public.ban_session_items (store_id, session_id, product_id, product_name, unit_price, price, quantity,
                                          subtotal, note, modifiers_json, added_at, added_by, kitchen_status)
    SELECT p_store_id, v_session, i.product_id, i.product_name, i.unit_price, i.unit_price, i.quantity,
           i.unit_price * i.quantity, nullif(i.note, ''),
           CASE WHEN jsonb_array_length(i.modifiers_json) > 0 THEN i.modifiers_json::text END,
           now() + make_interval(secs => i.sort_order / 1000.0), 'QR', 'chua_gui'
    FROM public.qr_request_items i WHERE i.request_id = r.id
    ORDER BY i.sort_order
    RETURNING id, added_at)
  SELECT array_agg(id ORDER BY added_at) INTO v_ids FROM added;

  SELECT z.name INTO v_zone FROM public.ban_dining_tables b JOIN public.ban_zones z ON z.id = b.zone_id
  WHERE b.id = r.table_id;
  v_send := public.send_kitchen_ticket_v2(v_session, p_store_id, coalesce(r.table_name, ''), v_zone,
                                          nullif(r.customer_note, ''), v_ids);
  IF NOT coalesce((v_send ->> 'success')::boolean, false) THEN
    RAISE EXCEPTION 'kitchen send refused: %', v_send;
  END IF;
  UPDATE public.qr_requests SET status = 'sent_kitchen', session_id = v_session, version = version + 1,
                                updated_at = now()
  WHERE id = r.id RETURNING version INTO v_version;
  RETURN app_private.qr_ok(jsonb_build_object('session_id', v_session, 'ticket_id', v_send -> 'ticket_id',
                                              'round', v_send -> 'round', 'version', v_version,
                                              'status', 'sent_kitchen'));
END $$;

-- A counter order: booked as a counter sale of the request (its toppings as lines of their own,
-- so both are priced, booked and taken from stock as the catalogue says), then one kitchen
-- ticket of its own without a table session.
CREATE OR REPLACE FUNCTION public.pay_and_send_counter_v4(p_request_id uuid, p_store_id uuid, p_version int,
                                                          p_payment_method text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
  r public.qr_requests;
  v_refusal jsonb;
  v_method text := lower(app.trim_ws(coalesce(p_payment_method, '')));
  v_lines jsonb;
  v_sale jsonb;
  v_order uuid;
  v_ticket uuid;
  v_label text;
  v_version int;
BEGIN
  SELECT * INTO v_found FROM app_private.qr_staff_request(p_request_id, p_store_id);
  IF v_found.refusal IS NOT NULL THEN RETURN v_found.refusal; END IF;
  r := v_found.request;
  IF r.status = 'sent_kitchen' THEN
    RETURN app_private.fail('ALREADY_SENT', 'Đơn hàng đã được gửi bếp trước đó.');
  END IF;
  IF r.type <> 'COUNTER_TAKEAWAY' THEN
    RETURN app_private.fail('INVALID_STATE', 'Trạng thái đơn hàng không hợp lệ.');
  END IF;
  IF NOT app.member_can('pos.checkout') THEN
    RETURN app_private.fail('PAYMENT_PERMISSION_DENIED', 'Bạn không có quyền thu tiền. Hãy chuyển đơn cho thu ngân.');
  END IF;
  v_refusal := app_private.qr_claimer_refusal(r, p_version);
  IF v_refusal IS NOT NULL THEN RETURN v_refusal; END IF;
  IF v_method NOT IN ('cash', 'transfer') THEN
    RETURN app_private.fail('INVALID_PAYMENT_METHOD', 'Phương thức thanh toán không hợp lệ.');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.qr_request_items i WHERE i.request_id = r.id) THEN
    RETURN app_private.qr_invalid_items();
  END IF;

  SELECT jsonb_agg(l ORDER BY l ->> 'ord') INTO v_lines FROM (
    SELECT jsonb_build_object('product_id', i.product_id, 'quantity', i.quantity,
                              'ord', lpad(i.sort_order::text, 6, '0')) AS l
    FROM public.qr_request_items i WHERE i.request_id = r.id
    UNION ALL
    SELECT jsonb_build_object('product_id', m ->> 'id',
                              'quantity', i.quantity * coalesce((m ->> 'quantity')::int, 1),
                              'ord', lpad(i.sort_order::text, 6, '0') || '.' || lpad(o::text, 3, '0'))
    FROM public.qr_request_items i, jsonb_array_elements(i.modifiers_json) WITH ORDINALITY AS t(m, o)
    WHERE i.request_id = r.id) x;
  v_sale := public.complete_pos_sale_v1(
    p_store_id => p_store_id, p_idempotency_key => r.id::text, p_lines => v_lines, p_payment_method => v_method,
    p_note => 'QR' || coalesce(' #' || r.pickup_code, ''), p_source_type => 'qr_counter', p_source_id => r.id::text,
    p_expected_total => r.total_amount);
  IF NOT coalesce((v_sale ->> 'success')::boolean, false) THEN
    RETURN v_sale;
  END IF;
  v_order := (v_sale #>> '{data,order_id}')::uuid;

  v_label := 'Mang đi' || coalesce(' #' || r.pickup_code, '');
  INSERT INTO public.kitchen_tickets (store_id, session_id, table_label, note, status, round, sent_at)
  VALUES (p_store_id, NULL, v_label, nullif(r.customer_note, ''), 'cho', 1, now())
  RETURNING id INTO v_ticket;
  INSERT INTO public.kitchen_ticket_items (ticket_id, store_id, product_id, product_name, name, quantity, qty, note,
                                           free_note, kitchen_note, modifiers_json, station_code, done)
  SELECT v_ticket, p_store_id, i.product_id, i.product_name, i.product_name, i.quantity, i.quantity,
         nullif(i.note, ''), nullif(i.note, ''),
         CASE WHEN jsonb_array_length(i.modifiers_json) > 0 THEN i.modifiers_json::text END,
         CASE WHEN jsonb_array_length(i.modifiers_json) > 0 THEN i.modifiers_json::text END,
         p.station_code, false
  FROM public.qr_request_items i
  LEFT JOIN public.products p ON p.id = i.product_id AND p.store_id = p_store_id
  WHERE i.request_id = r.id ORDER BY i.sort_order;

  UPDATE public.qr_requests SET status = 'sent_kitchen', payment_status = 'paid', order_id = v_order,
                                version = version + 1, updated_at = now()
  WHERE id = r.id RETURNING version INTO v_version;
  RETURN app_private.qr_ok(jsonb_build_object('order_id', v_order, 'ticket_id', v_ticket,
                                              'order_number', v_sale #> '{data,order_number}',
                                              'version', v_version, 'status', 'sent_kitchen'));
END $$;

REVOKE EXECUTE ON FUNCTION public.claim_qr_request_v4(uuid, uuid), public.get_qr_request_detail_v4(uuid, uuid),
  public.update_qr_order_items_v4(uuid, uuid, int, jsonb), public.set_qr_order_table_v4(uuid, uuid, uuid),
  public.cancel_qr_order_v4(uuid, uuid, text), public.approve_and_send_table_v4(uuid, uuid, int),
  public.pay_and_send_counter_v4(uuid, uuid, int, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.claim_qr_request_v4(uuid, uuid), public.get_qr_request_detail_v4(uuid, uuid),
  public.update_qr_order_items_v4(uuid, uuid, int, jsonb), public.set_qr_order_table_v4(uuid, uuid, uuid),
  public.cancel_qr_order_v4(uuid, uuid, text), public.approve_and_send_table_v4(uuid, uuid, int),
  public.pay_and_send_counter_v4(uuid, uuid, int, text) TO authenticated;
