-- A guest's topping counts portions per dish ("quantity"); a session line and a kitchen line
-- count them for the whole line ("qty", in the dine-in screens' element). Approving a guest
-- order writes the line's element, and a row stored before that, with "quantity" and no "qty",
-- reads as the per-dish count times the line's quantity. A paid take-away order's line note is
-- the kitchen line's free note alone, as every other send writes it.
SET LOCAL ROLE backend_owner;

-- The portions of one topping element for a line of p_quantity: its "qty", else its per-dish
-- "quantity" times the line's quantity; NULL when neither is a number.
CREATE OR REPLACE FUNCTION app_private.topping_portions(p_el jsonb, p_quantity numeric) RETURNS numeric
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF jsonb_typeof(p_el -> 'qty') = 'number' OR jsonb_typeof(p_el -> 'qty') = 'string' THEN
    RETURN (p_el ->> 'qty')::int;
  END IF;
  IF jsonb_typeof(p_el -> 'quantity') = 'number' OR jsonb_typeof(p_el -> 'quantity') = 'string' THEN
    RETURN (p_el ->> 'quantity')::int * p_quantity;
  END IF;
  RETURN NULL;
EXCEPTION WHEN invalid_text_representation OR numeric_value_out_of_range THEN
  RETURN NULL;
END $$;

-- A guest line's toppings as the dine-in screens' element list text (keys in their order), NULL
-- when there are none. The unit is the topping product's, "phần" when it has none.
CREATE OR REPLACE FUNCTION app_private.qr_line_toppings(p_store uuid, p_mods jsonb, p_quantity numeric) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT json_agg(json_build_object(
           'type', 'topping', 'id', m ->> 'id', 'name', coalesce(m ->> 'name', ''),
           'price', coalesce((m ->> 'price')::numeric, 0),
           'qty', app_private.topping_portions(m, p_quantity),
           'unit', coalesce(nullif(app.trim_ws(t.unit), ''), 'phần')) ORDER BY o)::text
  FROM jsonb_array_elements(CASE WHEN jsonb_typeof(p_mods) = 'array' THEN p_mods ELSE '[]'::jsonb END)
       WITH ORDINALITY AS x(m, o)
  LEFT JOIN public.products t ON t.id::text = m ->> 'id' AND t.store_id = p_store
$$;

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
           app_private.qr_line_toppings(p_store_id, i.modifiers_json, i.quantity),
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
         NULL, nullif(i.note, ''),
         app_private.qr_line_toppings(p_store_id, i.modifiers_json, i.quantity),
         app_private.qr_line_toppings(p_store_id, i.modifiers_json, i.quantity),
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

