-- The counter sale, booked once per idempotency key, and the lookup of a booked sale by its
-- key. The pieces a sale writes (order number, cash-book income, stock, loyalty) are app.
-- routines the table settlement and the QR counter payment call as well.
SET LOCAL ROLE backend_owner;

-- Money rules shared with the device (tests/support/pg/pos_money_cases.json): quantities carry
-- three decimals; PostgreSQL's round() of numeric rounds halves away from zero, as the device does.
CREATE FUNCTION app.pos_line_amount(p_qty numeric, p_price numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$ SELECT round(round(p_qty, 3) * p_price) $$;
CREATE FUNCTION app.pos_percent_of(p_amount numeric, p_percent numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$ SELECT round(p_amount * round(p_percent, 2) / 100) $$;
CREATE FUNCTION app.pos_points_value(p_points numeric, p_rate numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$ SELECT round(p_points * p_rate) $$;
CREATE FUNCTION app.pos_bonus_cap(p_pct numeric, p_total numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$ SELECT floor(p_pct * p_total / 100) $$;

-- "MV-yyyyMMdd-N", N counting per store and local day.
CREATE FUNCTION app.next_order_number(p_store uuid) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_day date := (now() AT TIME ZONE 'Asia/Ho_Chi_Minh')::date;
  v_no int;
BEGIN
  INSERT INTO app_private.order_counters AS c (store_id, day, last_no) VALUES (p_store, v_day, 1)
  ON CONFLICT (store_id, day) DO UPDATE SET last_no = c.last_no + 1
  RETURNING last_no INTO v_no;
  RETURN 'MV-' || to_char(v_day, 'YYYYMMDD') || '-' || v_no;
END $$;

-- A setting of the store as a number; p_default when the row is missing, null when unreadable.
CREATE FUNCTION app.setting_number(p_store uuid, p_key text, p_default numeric) RETURNS numeric
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_text text;
BEGIN
  SELECT value INTO v_text FROM public.app_settings WHERE store_id = p_store AND key = p_key;
  IF NOT FOUND OR v_text IS NULL OR trim(v_text) = '' THEN
    RETURN p_default;
  END IF;
  BEGIN
    RETURN replace(trim(v_text), ',', '.')::numeric;
  EXCEPTION WHEN others THEN
    RETURN NULL;
  END;
END $$;

-- The automatic income of a sale in the cash book.
CREATE FUNCTION app.sale_finance_income(p_store uuid, p_amount numeric, p_method text, p_reference text,
                                        p_description text) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  INSERT INTO public.finance_records (store_id, type, amount, category_id, description, reference_id, is_auto,
                                      fund_type, created_by)
  VALUES (p_store, 'income', p_amount,
          (SELECT id FROM public.finance_categories
           WHERE store_id = p_store AND type = 'income' AND name = 'Doanh thu bán hàng' LIMIT 1),
          p_description, p_reference, true,
          CASE p_method WHEN 'cash' THEN 'cash' WHEN 'wallet' THEN 'wallet' ELSE 'bank' END, app.uid())
$$;

-- What selling p_qty units of a product takes from stock: its active recipe's ingredients (one
-- sold unit is one batch; each ingredient ÷ its yield, in the ingredient's stock unit), else the
-- product itself when its stock is tracked. One (product, delta, reason) per row.
CREATE FUNCTION app.sale_stock_deltas(p_store uuid, p_product uuid, p_qty numeric)
RETURNS TABLE (product_id uuid, delta numeric, reason text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_recipe uuid;
BEGIN
  SELECT r.id INTO v_recipe FROM public.recipes r
  WHERE r.store_id = p_store AND r.pos_product_id = p_product AND r.is_active AND NOT r.is_deleted
  ORDER BY r.created_at, r.id LIMIT 1;
  IF v_recipe IS NOT NULL THEN
    RETURN QUERY
      SELECT i.ingredient_id,
             -app.convert_recipe_qty(p_qty * i.quantity / i.yield_factor, i.unit, p.unit, p.conversion_rate,
                                     p.conversion_unit),
             'recipe_usage'::text
      FROM public.recipe_ingredients i
      JOIN public.products p ON p.id = i.ingredient_id AND p.store_id = p_store
      WHERE i.recipe_id = v_recipe AND i.quantity <> 0;
    RETURN;
  END IF;
  RETURN QUERY
    SELECT p.id, -p_qty, 'sale'::text FROM public.products p
    WHERE p.id = p_product AND p.store_id = p_store
      AND (coalesce(p.min_stock, 0) > 0 OR p.product_type = 'purchased');
END $$;

-- Applies stock deltas in product order (two sales never wait on each other's rows in turn).
CREATE FUNCTION app.apply_sale_stock(p_store uuid, p_deltas jsonb, p_note text) RETURNS void
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  d record;
BEGIN
  FOR d IN SELECT (e ->> 'product_id')::uuid AS product_id, e ->> 'reason' AS reason,
                  sum((e ->> 'delta')::numeric) AS delta
           FROM jsonb_array_elements(p_deltas) e
           GROUP BY 1, 2 ORDER BY 1, 2 LOOP
    UPDATE public.products SET stock_qty = round(stock_qty + d.delta, 3), updated_at = app.now_ms()
    WHERE id = d.product_id AND store_id = p_store;
    INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_by)
    VALUES (p_store, d.product_id, round(d.delta, 3), d.reason, p_note, app.uid());
  END LOOP;
END $$;

-- The signed-in member's display name in the store.
CREATE FUNCTION app.member_display_name(p_store uuid) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(nullif(trim(m.display_name), ''), u.display_name)
  FROM public.user_accounts u
  LEFT JOIN public.store_members m ON m.user_id = u.id AND m.store_id = p_store
  WHERE u.id = app.uid()
$$;

CREATE FUNCTION public.complete_pos_sale_v1(
  p_store_id uuid, p_idempotency_key text, p_lines jsonb, p_payment_method text DEFAULT NULL,
  p_customer_id uuid DEFAULT NULL, p_discount numeric DEFAULT 0, p_loyalty_pts_used numeric DEFAULT 0,
  p_note text DEFAULT NULL, p_coupon_code text DEFAULT NULL, p_source_type text DEFAULT 'pos',
  p_source_id text DEFAULT NULL, p_expected_total numeric DEFAULT NULL,
  p_kitchen_session_ids jsonb DEFAULT '[]'::jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := trim(coalesce(p_idempotency_key, ''));
  v_stored jsonb;
  v_method text := lower(trim(coalesce(p_payment_method, '')));
  v_code text := lower(trim(coalesce(p_coupon_code, '')));
  v_line jsonb;
  v_product public.products;
  v_qty numeric;
  v_lines jsonb := '[]'::jsonb;
  v_subtotal numeric := 0;
  v_coupon public.coupons;
  v_discount numeric := 0;
  v_points numeric := coalesce(p_loyalty_pts_used, 0);
  v_rate numeric;
  v_earn_rate numeric;
  v_points_value numeric := 0;
  v_total numeric;
  v_customer public.customers;
  v_bonus_used numeric := 0;
  v_real_used numeric := 0;
  v_earned numeric := 0;
  v_sessions uuid[] := ARRAY[]::uuid[];
  v_session uuid;
  v_order uuid := gen_random_uuid();
  v_number text;
  v_name text;
  v_deltas jsonb := '[]'::jsonb;
  v_data jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF v_key = '' THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu khóa chống thanh toán trùng.');
  END IF;
  -- The key first: a sale booked under it is answered as booked, whatever changed since (a
  -- price, a voucher, a right, the session it closed).
  PERFORM pg_advisory_xact_lock(hashtextextended('pos_sale' || p_store_id::text || v_key, 0));
  SELECT result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'pos_sale' AND store_id = p_store_id AND key = v_key;
  IF FOUND THEN
    RETURN jsonb_set(v_stored, '{data,is_replay}', 'true'::jsonb);
  END IF;

  IF NOT app.member_can('pos.checkout') THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thanh toán.');
  END IF;
  IF v_method NOT IN ('cash', 'transfer', 'card', 'wallet') THEN
    RETURN app_private.fail('INVALID_PAYMENT_METHOD', 'Phương thức thanh toán không hợp lệ.');
  END IF;
  IF p_lines IS NULL OR jsonb_typeof(p_lines) <> 'array' OR jsonb_array_length(p_lines) = 0 THEN
    RETURN app_private.fail('EMPTY_CART', 'Giỏ hàng trống.');
  END IF;

  -- Lines at the catalogue's prices.
  FOR v_line IN SELECT e FROM jsonb_array_elements(p_lines) e LOOP
    BEGIN
      v_qty := (v_line ->> 'quantity')::numeric;
    EXCEPTION WHEN others THEN
      v_qty := NULL;
    END;
    IF v_qty IS NULL OR v_qty <= 0 OR v_qty <> round(v_qty, 3) OR v_qty > 1000000 THEN
      RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ.');
    END IF;
    BEGIN
      SELECT * INTO v_product FROM public.products
      WHERE id = (v_line ->> 'product_id')::uuid AND store_id = p_store_id AND NOT is_deleted;
    EXCEPTION WHEN others THEN
      v_product := NULL;
    END;
    IF v_product.id IS NULL THEN
      RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy món trong thực đơn.');
    END IF;
    IF (v_line ->> 'expected_unit_price') IS NOT NULL
       AND abs((v_line ->> 'expected_unit_price')::numeric - coalesce(v_product.sell_price, 0)) > 0.5 THEN
      RETURN app_private.fail('FINANCIAL_QUOTE_CHANGED', 'Giá món "' || v_product.name || '" đã thay đổi. Vui lòng tải lại.');
    END IF;
    v_subtotal := v_subtotal + app.pos_line_amount(v_qty, coalesce(v_product.sell_price, 0));
    v_lines := v_lines || jsonb_build_object('product_id', v_product.id, 'name', v_product.name, 'qty', v_qty,
                                             'price', coalesce(v_product.sell_price, 0),
                                             'cost', coalesce(v_product.cost_price, 0),
                                             'amount', app.pos_line_amount(v_qty, coalesce(v_product.sell_price, 0)));
  END LOOP;

  -- The voucher.
  IF v_code <> '' THEN
    SELECT * INTO v_coupon FROM public.coupons WHERE store_id = p_store_id AND lower(trim(code)) = v_code;
    IF NOT FOUND THEN
      RETURN app_private.fail('COUPON_NOT_FOUND', 'Không tìm thấy voucher.');
    ELSIF NOT v_coupon.is_active THEN
      RETURN app_private.fail('COUPON_DISABLED', 'Voucher đã tắt.');
    ELSIF v_coupon.start_date IS NOT NULL AND v_coupon.start_date > now() THEN
      RETURN app_private.fail('COUPON_NOT_STARTED', 'Voucher chưa đến ngày áp dụng.');
    ELSIF v_coupon.end_date IS NOT NULL AND v_coupon.end_date < now() THEN
      RETURN app_private.fail('COUPON_EXPIRED', 'Voucher đã hết hạn.');
    ELSIF v_subtotal < v_coupon.min_order_amount THEN
      RETURN app_private.fail('COUPON_MIN_ORDER_NOT_MET', 'Đơn chưa đạt giá trị tối thiểu của voucher.');
    ELSIF v_coupon.discount_type NOT IN ('percent', 'fixed') THEN
      RETURN app_private.fail('INVALID_COUPON_TYPE', 'Loại voucher không hợp lệ.');
    END IF;
    IF v_coupon.discount_type = 'percent' THEN
      v_discount := app.pos_percent_of(v_subtotal, v_coupon.value);
      IF v_coupon.max_discount_amount IS NOT NULL THEN
        v_discount := least(greatest(v_discount, 0), round(v_coupon.max_discount_amount));
      END IF;
    ELSE
      v_discount := round(v_coupon.value);
    END IF;
    v_discount := least(greatest(v_discount, 0), v_subtotal);
  END IF;
  IF abs(coalesce(p_discount, 0) - v_discount) > 0.5 THEN
    RETURN app_private.fail('FINANCIAL_QUOTE_CHANGED', 'Giảm giá đã thay đổi. Vui lòng kiểm tra lại đơn.');
  END IF;
  IF v_discount > 0 AND NOT app.member_can('pos.apply_discount') THEN
    RETURN app_private.fail('DISCOUNT_PERMISSION_DENIED', 'Bạn không có quyền áp dụng giảm giá.');
  END IF;

  -- The customer, locked so two tills never spend one wallet or one balance twice.
  IF p_customer_id IS NOT NULL THEN
    SELECT * INTO v_customer FROM public.customers
    WHERE id = p_customer_id AND store_id = p_store_id AND NOT is_deleted FOR UPDATE;
    IF NOT FOUND THEN
      RETURN app_private.fail('CUSTOMER_NOT_FOUND', 'Không tìm thấy khách hàng.');
    END IF;
  END IF;

  -- Points.
  IF v_points < 0 OR v_points <> trunc(v_points) THEN
    RETURN app_private.fail('INVALID_POINTS', 'Số điểm không hợp lệ.');
  END IF;
  v_rate := app.setting_number(p_store_id, 'loyalty_redeem_rate', 1000);
  IF v_points > 0 THEN
    IF p_customer_id IS NULL THEN
      RETURN app_private.fail('CUSTOMER_REQUIRED', 'Cần chọn khách hàng để dùng điểm.');
    END IF;
    IF v_rate IS NULL OR v_rate <= 0 OR v_rate <> trunc(v_rate) THEN
      RETURN app_private.fail('INVALID_LOYALTY_CONFIG', 'Tỷ lệ đổi điểm của quán không hợp lệ.');
    END IF;
    IF v_method = 'wallet' OR v_points > floor(greatest(v_subtotal - v_discount, 0) / v_rate) THEN
      RETURN app_private.fail('INVALID_POINTS', 'Số điểm vượt quá mức đơn hàng cho phép.');
    END IF;
    IF v_customer.loyalty_pts < v_points THEN
      RETURN app_private.fail('INSUFFICIENT_POINTS', 'Khách không đủ điểm.');
    END IF;
    v_points_value := app.pos_points_value(v_points, v_rate);
  END IF;
  v_total := greatest(v_subtotal - v_discount - v_points_value, 0);
  IF p_expected_total IS NOT NULL AND abs(p_expected_total - v_total) > 0.5 THEN
    RETURN app_private.fail('FINANCIAL_QUOTE_CHANGED', 'Tổng tiền đã thay đổi. Vui lòng kiểm tra lại đơn.');
  END IF;

  -- The wallet.
  IF v_method = 'wallet' THEN
    IF p_customer_id IS NULL THEN
      RETURN app_private.fail('CUSTOMER_REQUIRED', 'Cần chọn khách hàng để thanh toán bằng ví.');
    END IF;
    IF v_customer.bonus_cap_pct < 0 OR v_customer.bonus_cap_pct > 100 THEN
      RETURN app_private.fail('INVALID_WALLET_CONFIG', 'Cấu hình ví của khách không hợp lệ.');
    END IF;
    IF v_customer.bonus_expires_at IS NULL OR v_customer.bonus_expires_at >= now() THEN
      v_bonus_used := least(greatest(v_customer.bonus_balance, 0), app.pos_bonus_cap(v_customer.bonus_cap_pct, v_total));
    END IF;
    v_real_used := least(greatest(v_total - v_bonus_used, 0), greatest(v_customer.real_balance, 0));
    IF v_total - v_bonus_used - v_real_used >= 1 THEN
      RETURN app_private.fail('INSUFFICIENT_WALLET', 'Số dư ví không đủ.');
    END IF;
  END IF;

  -- Kitchen sessions of the cart: open, and each product's live lines covered by the sale.
  IF p_kitchen_session_ids IS NOT NULL AND jsonb_typeof(p_kitchen_session_ids) = 'array' THEN
    BEGIN
      SELECT coalesce(array_agg(DISTINCT (e #>> '{}')::uuid ORDER BY (e #>> '{}')::uuid), ARRAY[]::uuid[])
      INTO v_sessions FROM jsonb_array_elements(p_kitchen_session_ids) e;
    EXCEPTION WHEN others THEN
      RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bếp của đơn không hợp lệ.');
    END;
  END IF;
  FOREACH v_session IN ARRAY v_sessions LOOP
    PERFORM 1 FROM public.ban_sessions WHERE id = v_session AND store_id = p_store_id AND status = 'open' FOR UPDATE;
    IF NOT FOUND THEN
      RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bếp của đơn đã đóng.');
    END IF;
  END LOOP;
  IF array_length(v_sessions, 1) > 0 AND EXISTS (
       SELECT 1
       FROM (SELECT i.product_id, sum(i.quantity) AS qty FROM public.ban_session_items i
             WHERE i.session_id = ANY (v_sessions) AND i.kitchen_status <> 'huy' GROUP BY i.product_id) live
       LEFT JOIN (SELECT (l ->> 'product_id')::uuid AS product_id, sum((l ->> 'qty')::numeric) AS qty
                  FROM jsonb_array_elements(v_lines) l GROUP BY 1) sold ON sold.product_id = live.product_id
       WHERE live.product_id IS NULL OR coalesce(sold.qty, 0) < live.qty) THEN
    RETURN app_private.fail('SESSION_CART_CHANGED', 'Món đã gửi bếp khác với giỏ hàng. Vui lòng tải lại.');
  END IF;

  IF p_customer_id IS NOT NULL AND v_method <> 'wallet' THEN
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
                             total, total_amount, loyalty_pts_earned, loyalty_pts_used, wallet_real_used,
                             wallet_bonus_used, coupon_code, payment_method, note, source_type, source_id,
                             staff_id, cashier_id, created_by, user_id, staff_name, cashier_name,
                             created_by_name, idempotency_key)
  VALUES (v_order, p_store_id, v_number, 'completed', p_customer_id, v_customer.name, v_subtotal, v_discount,
          v_total, v_total, v_earned, v_points, v_real_used, v_bonus_used, nullif(v_code, ''), v_method, p_note,
          coalesce(nullif(trim(p_source_type), ''), 'pos'), p_source_id,
          app.uid(), app.uid(), app.uid(), app.uid(), v_name, v_name, v_name, v_key);

  INSERT INTO public.order_items (order_id, store_id, product_id, product_name, name, quantity, qty, unit_price,
                                  cost_price, subtotal)
  SELECT v_order, p_store_id, (l ->> 'product_id')::uuid, l ->> 'name', l ->> 'name', (l ->> 'qty')::numeric,
         (l ->> 'qty')::numeric, (l ->> 'price')::numeric, (l ->> 'cost')::numeric, (l ->> 'amount')::numeric
  FROM jsonb_array_elements(v_lines) l;

  IF p_customer_id IS NOT NULL THEN
    IF v_earned > 0 OR v_points > 0 THEN
      INSERT INTO public.loyalty_transactions (store_id, customer_id, order_id, pts_earned, pts_used, note)
      VALUES (p_store_id, p_customer_id, v_order, v_earned, v_points, 'Đơn ' || v_number);
    END IF;
    UPDATE public.customers
    SET loyalty_pts = loyalty_pts - v_points + v_earned,
        real_balance = real_balance - v_real_used,
        bonus_balance = bonus_balance - v_bonus_used,
        visit_count = visit_count + 1,
        total_spent = total_spent + v_total
    WHERE id = p_customer_id;
  END IF;

  PERFORM app.sale_finance_income(p_store_id, v_total, v_method, v_order::text, 'Bán hàng đơn ' || v_number);

  SELECT coalesce(jsonb_agg(jsonb_build_object('product_id', d.product_id, 'delta', d.delta, 'reason', d.reason)),
                  '[]'::jsonb)
  INTO v_deltas
  FROM jsonb_array_elements(v_lines) l,
       LATERAL app.sale_stock_deltas(p_store_id, (l ->> 'product_id')::uuid, (l ->> 'qty')::numeric) d;
  PERFORM app.apply_sale_stock(p_store_id, v_deltas, 'Đơn ' || v_number);

  FOREACH v_session IN ARRAY v_sessions LOOP
    UPDATE public.ban_sessions SET status = 'closed', closed_at = now(), total_amount = 0 WHERE id = v_session;
    INSERT INTO public.ban_session_orders (session_id, order_id, store_id) VALUES (v_session, v_order, p_store_id);
  END LOOP;

  v_data := jsonb_build_object('order_id', v_order, 'order_number', v_number, 'total_amount', v_total,
                               'subtotal', v_subtotal, 'discount', v_discount, 'wallet_real_used', v_real_used,
                               'wallet_bonus_used', v_bonus_used, 'loyalty_pts_earned', v_earned,
                               'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, result)
  VALUES ('pos_sale', p_store_id, v_key, jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;

CREATE FUNCTION public.reconcile_pos_sale_v1(p_store_id uuid, p_idempotency_key text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := trim(coalesce(p_idempotency_key, ''));
  v_stored jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  -- Waits for a sale of this key that is still running.
  PERFORM pg_advisory_xact_lock(hashtextextended('pos_sale' || p_store_id::text || v_key, 0));
  SELECT result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'pos_sale' AND store_id = p_store_id AND key = v_key;
  IF NOT FOUND THEN
    RETURN app_private.fail('NOT_FOUND', 'Không tìm thấy giao dịch của khóa này.');
  END IF;
  RETURN jsonb_build_object('success', true, 'data', (v_stored -> 'data') - 'is_replay');
END $$;

REVOKE EXECUTE ON FUNCTION
  app.pos_line_amount(numeric, numeric), app.pos_percent_of(numeric, numeric),
  app.pos_points_value(numeric, numeric), app.pos_bonus_cap(numeric, numeric),
  app.next_order_number(uuid), app.setting_number(uuid, text, numeric),
  app.sale_finance_income(uuid, numeric, text, text, text), app.sale_stock_deltas(uuid, uuid, numeric),
  app.apply_sale_stock(uuid, jsonb, text), app.member_display_name(uuid),
  public.complete_pos_sale_v1(uuid, text, jsonb, text, uuid, numeric, numeric, text, text, text, text, numeric, jsonb),
  public.reconcile_pos_sale_v1(uuid, text)
FROM PUBLIC;
GRANT EXECUTE ON FUNCTION
  app.pos_line_amount(numeric, numeric), app.pos_percent_of(numeric, numeric),
  app.pos_points_value(numeric, numeric), app.pos_bonus_cap(numeric, numeric),
  public.complete_pos_sale_v1(uuid, text, jsonb, text, uuid, numeric, numeric, text, text, text, text, numeric, jsonb),
  public.reconcile_pos_sale_v1(uuid, text)
TO authenticated;
