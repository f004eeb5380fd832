-- QR ordering: channels, guest requests, staff review and tickets.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT ON public.qr_channels TO authenticated;

GRANT SELECT ON public.qr_requests TO authenticated;

GRANT SELECT ON public.qr_request_items TO authenticated;

DROP POLICY IF EXISTS qr_channels_read ON public.qr_channels;
CREATE POLICY qr_channels_read ON public.qr_channels FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS qr_request_items_read ON public.qr_request_items;
CREATE POLICY qr_request_items_read ON public.qr_request_items FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS qr_requests_read ON public.qr_requests;
CREATE POLICY qr_requests_read ON public.qr_requests FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

-- True while the subject stays inside the bucket's limit (counts this hit).
CREATE OR REPLACE FUNCTION app_private.qr_hit(p_bucket text, p_subject text) RETURNS boolean
LANGUAGE sql VOLATILE AS $$
  SELECT app.hit_rate(p_bucket, p_subject, l.max_hits, l.window_length)
  FROM app_private.qr_limits l WHERE l.bucket = p_bucket
$$;

-- True when the subject already used up the bucket (counts nothing).
CREATE OR REPLACE FUNCTION app_private.qr_exceeded(p_bucket text, p_subject text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.rate_exceeded(p_bucket, p_subject, l.max_hits, l.window_length)
  FROM app_private.qr_limits l WHERE l.bucket = p_bucket
$$;

CREATE OR REPLACE FUNCTION app_private.qr_rate_limited() RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT app_private.fail('RATE_LIMITED', 'Bạn thao tác quá nhanh. Vui lòng thử lại sau ít phút.')
$$;

CREATE OR REPLACE FUNCTION app_private.qr_invalid_code() RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT app_private.fail('INVALID_QR', 'Mã QR không hợp lệ hoặc đã bị vô hiệu hóa.')
$$;

CREATE OR REPLACE FUNCTION app_private.qr_ok(p_data jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('success', true, 'data', p_data, 'message', NULL, 'error_code', NULL)
$$;

-- The subject of the per-address buckets; calls from outside a request share one.
CREATE OR REPLACE FUNCTION app_private.qr_address() RETURNS text
LANGUAGE sql STABLE AS $$ SELECT coalesce(app.client_address(), 'local') $$;

-- Moves the guests' requests nobody took in time to 'expired'.
CREATE OR REPLACE FUNCTION app.expire_qr_requests() RETURNS int
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count int;
BEGIN
  UPDATE public.qr_requests SET status = 'expired', updated_at = now()
  WHERE status = 'submitted' AND expires_at <= now();
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END $$;

-- 24 characters of [A-Za-z0-9_-] from 18 random bytes.
CREATE OR REPLACE FUNCTION app_private.qr_random_code(p_bytes int) RETURNS text
LANGUAGE sql VOLATILE AS $$
  SELECT rtrim(translate(encode(extensions.gen_random_bytes(p_bytes), 'base64'), E'+/\n', '-_'), '=')
$$;

-- The channel of a code that has the right form; the code's shape is checked before any lookup.
-- An unknown code counts against the caller's address, and an address past that limit gets
-- RATE_LIMITED for every code, so guessing answers nothing of any store.
CREATE OR REPLACE FUNCTION app_private.qr_find_channel(p_code text, OUT channel public.qr_channels,
                                                       OUT refusal jsonb)
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_address text := app_private.qr_address();
BEGIN
  IF app_private.qr_exceeded('qr_unknown_ip', v_address) THEN
    refusal := app_private.qr_rate_limited();
    RETURN;
  END IF;
  IF p_code IS NOT NULL AND p_code ~ '^[A-Za-z0-9_-]{1,64}$' THEN
    SELECT * INTO channel FROM public.qr_channels c WHERE c.channel_code = p_code;
  END IF;
  IF channel.id IS NULL THEN
    refusal := CASE WHEN app_private.qr_hit('qr_unknown_ip', v_address)
                    THEN app_private.qr_invalid_code() ELSE app_private.qr_rate_limited() END;
  END IF;
END $$;

CREATE OR REPLACE FUNCTION app_private.qr_lock_message() RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT 'Kênh QR đang bị khoá do có lượt quét bất thường. Vui lòng gọi nhân viên.'
$$;

CREATE OR REPLACE FUNCTION public.get_qr_channel_info_v4(p_channel_code text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
BEGIN
  PERFORM app.expire_qr_requests();
  IF NOT app_private.qr_hit('qr_read_ip', app_private.qr_address()) THEN
    RETURN app_private.qr_rate_limited();
  END IF;
  SELECT * INTO v_found FROM app_private.qr_find_channel(p_channel_code);
  IF v_found.refusal IS NOT NULL THEN
    RETURN v_found.refusal;
  END IF;
  IF (v_found.channel).locked_at IS NOT NULL THEN
    RETURN app_private.fail('CHANNEL_LOCKED', app_private.qr_lock_message());
  END IF;
  RETURN app_private.qr_ok(jsonb_build_object(
    'id', (v_found.channel).id, 'type', (v_found.channel).type,
    'channel_code', (v_found.channel).channel_code, 'name', (v_found.channel).name,
    'is_active', (v_found.channel).is_active, 'payment_mode', (v_found.channel).payment_mode,
    'require_ticket', (v_found.channel).require_ticket,
    'turnstile_site_key', (v_found.channel).turnstile_site_key,
    'locked_at', (v_found.channel).locked_at));
END $$;
GRANT EXECUTE ON FUNCTION get_qr_channel_info_v4(text) TO anon, authenticated;

-- Products a guest may order: served, priced, neither toppings nor ingredients.
CREATE OR REPLACE FUNCTION app_private.qr_orderable(p public.products) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p.is_available AND p.is_active AND NOT p.is_deleted AND NOT p.is_topping
     AND coalesce(p.sell_price, 0) > 0 AND coalesce(p.product_type, '') <> 'ingredient'
$$;

-- Toppings a guest may add; free ones are kept.
CREATE OR REPLACE FUNCTION app_private.qr_topping_ok(p public.products) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p.is_available AND p.is_active AND NOT p.is_deleted AND p.is_topping
     AND coalesce(p.sell_price, 0) >= 0 AND coalesce(p.product_type, '') <> 'ingredient'
$$;

CREATE OR REPLACE FUNCTION public.get_qr_menu_v4(p_channel_code text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
  c public.qr_channels;
  v_products jsonb;
  v_toppings jsonb;
  v_links jsonb;
  v_tables jsonb := '[]'::jsonb;
BEGIN
  PERFORM app.expire_qr_requests();
  IF NOT app_private.qr_hit('qr_read_ip', app_private.qr_address()) THEN
    RETURN app_private.qr_rate_limited();
  END IF;
  SELECT * INTO v_found FROM app_private.qr_find_channel(p_channel_code);
  IF v_found.refusal IS NOT NULL THEN
    RETURN v_found.refusal;
  END IF;
  c := v_found.channel;
  IF c.locked_at IS NOT NULL THEN
    RETURN app_private.fail('CHANNEL_LOCKED', app_private.qr_lock_message());
  END IF;
  IF NOT c.is_active THEN
    RETURN app_private.fail('CHANNEL_DISABLED', 'Kênh gọi món QR này hiện đang tạm đóng.');
  END IF;

  SELECT coalesce(jsonb_agg(jsonb_build_object('id', p.id, 'name', p.name, 'sell_price', p.sell_price,
                                               'category', p.category, 'image_url', p.image_url)
                            ORDER BY p.category NULLS LAST, p.name, p.id), '[]'::jsonb)
  INTO v_products
  FROM public.products p WHERE p.store_id = c.store_id AND app_private.qr_orderable(p);

  SELECT coalesce(jsonb_agg(jsonb_build_object('id', p.id, 'name', p.name, 'sell_price', p.sell_price)
                            ORDER BY p.name, p.id), '[]'::jsonb)
  INTO v_toppings
  FROM public.products p WHERE p.store_id = c.store_id AND app_private.qr_topping_ok(p);

  SELECT coalesce(jsonb_agg(jsonb_build_object('product_id', l.product_id, 'topping_id', l.topping_id)
                            ORDER BY l.product_id, l.topping_id), '[]'::jsonb)
  INTO v_links
  FROM public.product_topping_links l
  JOIN public.products p ON p.id = l.product_id AND p.store_id = c.store_id AND app_private.qr_orderable(p)
  JOIN public.products t ON t.id = l.topping_id AND t.store_id = c.store_id AND app_private.qr_topping_ok(t);

  IF c.type = 'TABLE_SHARED' THEN
    SELECT coalesce(jsonb_agg(jsonb_build_object('id', b.id, 'name', coalesce(b.name, b.label, ''),
                                                 'zone_name', z.name)
                              ORDER BY z.sort_order NULLS LAST, b.sort_order, b.name, b.id), '[]'::jsonb)
    INTO v_tables
    FROM public.ban_dining_tables b
    LEFT JOIN public.ban_zones z ON z.id = b.zone_id
    WHERE b.store_id = c.store_id AND b.is_active;
  END IF;

  RETURN app_private.qr_ok(jsonb_build_object(
    'store_name', (SELECT s.name FROM public.stores s WHERE s.id = c.store_id),
    'channel_type', c.type, 'products', v_products, 'toppings', v_toppings,
    'topping_links', v_links, 'tables', v_tables));
END $$;
GRANT EXECUTE ON FUNCTION get_qr_menu_v4(text) TO anon, authenticated;

CREATE OR REPLACE FUNCTION app_private.qr_invalid_items() RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT app_private.fail('INVALID_ITEMS',
    'Có món hoặc số lượng không hợp lệ (tối đa 99 mỗi món). Vui lòng kiểm tra lại.')
$$;

-- A whole number 1-99 given as a JSON number, or NULL.
CREATE OR REPLACE FUNCTION app_private.qr_count(p jsonb) RETURNS int
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN jsonb_typeof(p) = 'number' THEN
           CASE WHEN (p #>> '{}')::numeric BETWEEN 1 AND 99 AND (p #>> '{}')::numeric = trunc((p #>> '{}')::numeric)
                THEN (p #>> '{}')::numeric::int END
         END
$$;

-- The lines as the server judges them: product, quantity, trimmed note and the toppings with
-- their counts, each list sorted, so the same content always gives the same value. NULL when a
-- line breaks a bound (the caller answers INVALID_ITEMS).
CREATE OR REPLACE FUNCTION app_private.qr_normalise_items(p_items jsonb) RETURNS jsonb
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_line jsonb;
  v_mod jsonb;
  v_lines jsonb[] := '{}';
  v_mods jsonb[];
  v_note text;
  v_qty int;
  v_count int;
  v_product text;
  v_topping text;
  v_uuid text := '^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$';
BEGIN
  IF jsonb_typeof(p_items) IS DISTINCT FROM 'array' OR jsonb_array_length(p_items) NOT BETWEEN 1 AND 50 THEN
    RETURN NULL;
  END IF;
  FOR v_line IN SELECT value FROM jsonb_array_elements(p_items) LOOP
    IF jsonb_typeof(v_line) <> 'object' THEN RETURN NULL; END IF;
    v_product := v_line ->> 'product_id';
    v_qty := app_private.qr_count(v_line -> 'quantity');
    IF v_product IS NULL OR v_product !~ v_uuid OR v_qty IS NULL THEN RETURN NULL; END IF;
    IF v_line ? 'note' AND jsonb_typeof(v_line -> 'note') NOT IN ('string', 'null') THEN RETURN NULL; END IF;
    v_note := app.trim_ws(coalesce(v_line ->> 'note', ''));
    IF char_length(v_note) > 300 OR translate(v_note, E'\n\r', '') ~ '[[:cntrl:]]' THEN RETURN NULL; END IF;
    v_mods := '{}';
    IF jsonb_typeof(v_line -> 'modifiers_json') = 'array' THEN
      IF jsonb_array_length(v_line -> 'modifiers_json') > 20 THEN RETURN NULL; END IF;
      FOR v_mod IN SELECT value FROM jsonb_array_elements(v_line -> 'modifiers_json') LOOP
        IF jsonb_typeof(v_mod) <> 'object' THEN RETURN NULL; END IF;
        v_topping := v_mod ->> 'id';
        v_count := app_private.qr_count(coalesce(v_mod -> 'quantity', '1'::jsonb));
        IF v_topping IS NULL OR v_topping !~ v_uuid OR v_count IS NULL THEN RETURN NULL; END IF;
        v_mods := v_mods || jsonb_build_object('id', lower(v_topping), 'quantity', v_count);
      END LOOP;
    ELSIF v_line ? 'modifiers_json' AND jsonb_typeof(v_line -> 'modifiers_json') <> 'null' THEN
      RETURN NULL;
    END IF;
    v_lines := v_lines || jsonb_build_object(
      'product_id', lower(v_product), 'quantity', v_qty, 'note', v_note,
      'modifiers', coalesce((SELECT jsonb_agg(m ORDER BY m::text) FROM unnest(v_mods) m), '[]'::jsonb));
  END LOOP;
  RETURN (SELECT jsonb_agg(l ORDER BY l::text) FROM unnest(v_lines) l);
END $$;

-- Counter pickup codes "Q01", "Q02"... per channel and local day.
CREATE OR REPLACE FUNCTION app_private.qr_next_pickup(p_channel uuid) RETURNS text
LANGUAGE sql VOLATILE AS $$
  INSERT INTO app_private.qr_pickup_counters AS c (channel_id, day, last_number)
  VALUES (p_channel, (now() AT TIME ZONE 'Asia/Ho_Chi_Minh')::date, 1)
  ON CONFLICT (channel_id, day) DO UPDATE SET last_number = c.last_number + 1
  RETURNING 'Q' || lpad(last_number::text, 2, '0')
$$;

CREATE OR REPLACE FUNCTION app_private.qr_ticket_valid(p_ticket text, p_code text, p_key text) RETURNS boolean
LANGUAGE plpgsql STABLE AS $$
DECLARE
  v_expiry bigint;
  v_expected text;
BEGIN
  IF p_ticket IS NULL OR p_ticket !~ '^[0-9]{1,12}\.[0-9a-f]{64}$' THEN RETURN false; END IF;
  v_expiry := split_part(p_ticket, '.', 1)::bigint;
  IF v_expiry < extract(epoch FROM now()) THEN RETURN false; END IF;
  v_expected := encode(extensions.hmac(convert_to(p_code || ':' || p_key || ':' || v_expiry, 'UTF8'),
                                       (SELECT key FROM app_private.qr_ticket_key), 'sha256'), 'hex');
  RETURN v_expected = split_part(p_ticket, '.', 2);
END $$;

CREATE OR REPLACE FUNCTION public.submit_qr_order_v4(p_channel_code text, p_items jsonb, p_table_id uuid DEFAULT NULL,
                                                     p_idempotency_key text DEFAULT NULL,
                                                     p_payload_hash text DEFAULT NULL,
                                                     p_ticket text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
  c public.qr_channels;
  v_norm jsonb;
  v_fingerprint text;
  v_key text := lower(p_idempotency_key);
  v_prior public.qr_requests;
  v_table_name text;
  v_line jsonb;
  v_mod jsonb;
  v_product public.products;
  v_topping public.products;
  v_mods jsonb;
  v_unit numeric;
  v_total numeric := 0;
  v_lines jsonb := '[]'::jsonb;
  v_request uuid := gen_random_uuid();
  v_token text;
  v_pickup text;
  v_answer jsonb;
  v_sort int := 0;
BEGIN
  PERFORM app.expire_qr_requests();
  SELECT * INTO v_found FROM app_private.qr_find_channel(p_channel_code);
  IF v_found.refusal IS NOT NULL THEN
    RETURN v_found.refusal;
  END IF;
  c := v_found.channel;
  IF v_key IS NULL OR v_key !~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
     OR p_payload_hash IS NULL OR p_payload_hash !~ '^[0-9a-fA-F]{64}$' THEN
    RETURN app_private.fail('INVALID_ITEMS', 'Yêu cầu gửi đơn không hợp lệ. Vui lòng tải lại trang.');
  END IF;
  v_norm := app_private.qr_normalise_items(p_items);
  IF v_norm IS NULL THEN
    RETURN app_private.qr_invalid_items();
  END IF;
  v_fingerprint := encode(extensions.digest(convert_to(
    jsonb_build_object('table', CASE WHEN c.type = 'TABLE_SHARED' THEN p_table_id END, 'lines', v_norm)::text,
    'UTF8'), 'sha256'), 'hex');

  -- One submission per key at a time; a replay is answered before the limits and the channel's
  -- state, so an accepted order is never refused afterwards.
  PERFORM pg_advisory_xact_lock(hashtextextended('qr_submit' || c.id::text || v_key, 0));
  SELECT * INTO v_prior FROM public.qr_requests r WHERE r.channel_id = c.id AND r.idempotency_key = v_key;
  IF v_prior.id IS NOT NULL THEN
    IF v_prior.request_fingerprint = v_fingerprint THEN
      RETURN app_private.qr_ok(v_prior.submit_answer || jsonb_build_object('is_replay', true));
    END IF;
    RETURN app_private.fail('IDEMPOTENCY_CONFLICT',
                            'Yêu cầu bị trùng lặp hoặc mâu thuẫn nội dung, vui lòng kiểm tra lại.');
  END IF;

  IF NOT app_private.qr_hit('qr_submit_ip', app_private.qr_address()) THEN
    RETURN app_private.qr_rate_limited();
  END IF;
  IF NOT app_private.qr_hit('qr_submit', c.id::text) THEN
    IF c.locked_at IS NULL AND NOT app_private.qr_hit('qr_submit_over', c.id::text) THEN
      UPDATE public.qr_channels SET locked_at = now(), locked_reason = 'RATE_LIMIT_ABUSE' WHERE id = c.id;
    END IF;
    RETURN app_private.qr_rate_limited();
  END IF;
  IF c.locked_at IS NOT NULL THEN
    RETURN app_private.fail('CHANNEL_LOCKED', app_private.qr_lock_message());
  END IF;
  IF NOT c.is_active THEN
    RETURN app_private.fail('CHANNEL_DISABLED', 'Kênh gọi món QR này hiện đang tạm đóng.');
  END IF;
  IF c.require_ticket AND NOT app_private.qr_ticket_valid(p_ticket, c.channel_code, v_key) THEN
    RETURN app_private.fail('TICKET_INVALID', 'Cần xác minh người thật. Vui lòng tải lại trang rồi thử lại.');
  END IF;

  IF c.type = 'TABLE_SHARED' THEN
    IF p_table_id IS NULL THEN
      RETURN app_private.fail('TABLE_REQUIRED', 'Vui lòng chọn bàn trước khi gửi đơn.');
    END IF;
    SELECT coalesce(b.name, b.label, '') INTO v_table_name FROM public.ban_dining_tables b
    WHERE b.id = p_table_id AND b.store_id = c.store_id AND b.is_active;
    IF NOT FOUND THEN
      RETURN app_private.fail('TABLE_NOT_FOUND', 'Không tìm thấy bàn đã chọn hoặc bàn đang bị khóa.');
    END IF;
  END IF;

  -- Every price and name from the catalogue; the guest's own are never read.
  FOR v_line IN SELECT value FROM jsonb_array_elements(v_norm) LOOP
    SELECT * INTO v_product FROM public.products p
    WHERE p.id = (v_line ->> 'product_id')::uuid AND p.store_id = c.store_id AND app_private.qr_orderable(p);
    IF v_product.id IS NULL THEN
      RETURN app_private.fail('PRODUCT_NOT_AVAILABLE', 'Món ăn không tồn tại hoặc đang tạm ngưng phục vụ.');
    END IF;
    v_unit := v_product.sell_price;
    v_mods := '[]'::jsonb;
    FOR v_mod IN SELECT value FROM jsonb_array_elements(v_line -> 'modifiers') LOOP
      v_topping := NULL;
      SELECT t.* INTO v_topping FROM public.products t
      JOIN public.product_topping_links l ON l.topping_id = t.id AND l.product_id = v_product.id
      WHERE t.id = (v_mod ->> 'id')::uuid AND t.store_id = c.store_id AND app_private.qr_topping_ok(t);
      IF v_topping.id IS NULL THEN
        RETURN app_private.qr_invalid_items();
      END IF;
      v_unit := v_unit + coalesce(v_topping.sell_price, 0) * (v_mod ->> 'quantity')::int;
      v_mods := v_mods || jsonb_build_object('id', v_topping.id, 'type', 'topping', 'name', v_topping.name,
                                             'price', coalesce(v_topping.sell_price, 0),
                                             'quantity', (v_mod ->> 'quantity')::int);
    END LOOP;
    v_lines := v_lines || jsonb_build_object('product_id', v_product.id, 'product_name', v_product.name,
                                             'unit_price', v_unit, 'quantity', (v_line ->> 'quantity')::int,
                                             'modifiers_json', v_mods, 'note', v_line ->> 'note');
    v_total := v_total + v_unit * (v_line ->> 'quantity')::int;
  END LOOP;

  IF c.type = 'COUNTER_TAKEAWAY' THEN
    v_pickup := app_private.qr_next_pickup(c.id);
  END IF;
  v_token := rtrim(translate(encode(extensions.gen_random_bytes(32), 'base64'), E'+/\n', '-_'), '=');
  v_answer := jsonb_build_object('tracking_token', v_token, 'total_amount', v_total, 'pickup_code', v_pickup,
                                 'table_name', v_table_name, 'request_id', v_request, 'status', 'submitted');
  INSERT INTO public.qr_requests (id, store_id, channel_id, type, table_id, table_name, pickup_code, tracking_token,
                                  total_amount, idempotency_key, payload_hash, request_fingerprint, submit_answer)
  VALUES (v_request, c.store_id, c.id, c.type, CASE WHEN c.type = 'TABLE_SHARED' THEN p_table_id END, v_table_name,
          v_pickup, v_token, v_total, v_key, lower(p_payload_hash), v_fingerprint, v_answer);
  FOR v_line IN SELECT value FROM jsonb_array_elements(v_lines) LOOP
    INSERT INTO public.qr_request_items (request_id, store_id, product_id, product_name, unit_price, quantity,
                                         subtotal, modifiers_json, note, sort_order)
    VALUES (v_request, c.store_id, (v_line ->> 'product_id')::uuid, v_line ->> 'product_name',
            (v_line ->> 'unit_price')::numeric, (v_line ->> 'quantity')::int,
            (v_line ->> 'unit_price')::numeric * (v_line ->> 'quantity')::int, v_line -> 'modifiers_json',
            v_line ->> 'note', v_sort);
    v_sort := v_sort + 1;
  END LOOP;
  RETURN app_private.qr_ok(v_answer);
END $$;
GRANT EXECUTE ON FUNCTION submit_qr_order_v4(text,jsonb,uuid,text,text,text) TO anon, authenticated;

CREATE OR REPLACE FUNCTION public.get_qr_request_status_v4(p_tracking_token text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_address text := app_private.qr_address();
  r public.qr_requests;
BEGIN
  PERFORM app.expire_qr_requests();
  IF app_private.qr_exceeded('qr_unknown_ip', v_address) THEN
    RETURN app_private.qr_rate_limited();
  END IF;
  IF p_tracking_token IS NOT NULL AND p_tracking_token ~ '^[A-Za-z0-9_-]{43}$' THEN
    SELECT * INTO r FROM public.qr_requests q WHERE q.tracking_token = p_tracking_token;
  END IF;
  IF r.id IS NULL THEN
    IF NOT app_private.qr_hit('qr_unknown_ip', v_address) THEN
      RETURN app_private.qr_rate_limited();
    END IF;
    RETURN app_private.fail('INVALID_STATE', 'Không tìm thấy đơn hàng');
  END IF;
  IF NOT app_private.qr_hit('qr_status', p_tracking_token) THEN
    RETURN app_private.qr_rate_limited();
  END IF;
  RETURN app_private.qr_ok(jsonb_build_object(
    'id', r.id, 'status', r.status, 'payment_status', r.payment_status, 'type', r.type,
    'pickup_code', r.pickup_code, 'table_name', r.table_name, 'total_amount', r.total_amount,
    'reject_reason', r.reject_reason, 'created_at', r.created_at, 'expires_at', r.expires_at,
    'items', coalesce((SELECT jsonb_agg(jsonb_build_object(
                         'product_id', i.product_id, 'product_name', i.product_name, 'unit_price', i.unit_price,
                         'quantity', i.quantity, 'subtotal', i.subtotal, 'modifiers_json', i.modifiers_json,
                         'note', i.note) ORDER BY i.sort_order)
                       FROM public.qr_request_items i WHERE i.request_id = r.id), '[]'::jsonb)));
END $$;
GRANT EXECUTE ON FUNCTION get_qr_request_status_v4(text) TO anon, authenticated;

CREATE OR REPLACE FUNCTION public.manage_qr_channel_v4(p_store_id uuid, p_type text, p_is_active boolean,
                                                       p_payment_mode text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_type text := upper(app.trim_ws(coalesce(p_type, '')));
  v_mode text := nullif(upper(app.trim_ws(coalesce(p_payment_mode, ''))), '');
  c public.qr_channels;
BEGIN
  IF p_store_id IS NULL OR p_store_id IS DISTINCT FROM app.store_id() THEN
    RETURN app_private.fail('WRONG_STORE', 'Mã QR này thuộc về một cửa hàng khác.');
  END IF;
  IF NOT (app.is_member(p_store_id) AND app.is_manager(p_store_id)) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF v_type NOT IN ('TABLE_SHARED', 'COUNTER_TAKEAWAY') THEN
    RETURN app_private.fail('INVALID_CHANNEL_TYPE', 'Loại kênh gọi món không hợp lệ.');
  END IF;
  IF v_mode IS NOT NULL AND v_mode NOT IN ('PAY_BEFORE_KITCHEN', 'CASHIER_CONFIRM') THEN
    RETURN app_private.fail('INVALID_PAYMENT_MODE', 'Chế độ thanh toán không hợp lệ.');
  END IF;
  SELECT * INTO c FROM public.qr_channels q WHERE q.store_id = p_store_id AND q.type = v_type FOR UPDATE;
  IF c.id IS NULL THEN
    IF NOT coalesce(p_is_active, false) THEN
      RETURN app_private.qr_ok(NULL);
    END IF;
    INSERT INTO public.qr_channels (store_id, type, channel_code, name, is_active, payment_mode)
    VALUES (p_store_id, v_type, app_private.qr_random_code(18),
            CASE v_type WHEN 'TABLE_SHARED' THEN 'Gọi món tại bàn' ELSE 'Gọi món tại quầy' END,
            true, coalesce(v_mode, 'PAY_BEFORE_KITCHEN'))
    ON CONFLICT (store_id, type) DO NOTHING;
    SELECT * INTO c FROM public.qr_channels q WHERE q.store_id = p_store_id AND q.type = v_type FOR UPDATE;
  END IF;
  UPDATE public.qr_channels SET is_active = coalesce(p_is_active, is_active),
                                payment_mode = coalesce(v_mode, payment_mode)
  WHERE id = c.id RETURNING * INTO c;
  RETURN app_private.qr_ok(to_jsonb(c));
END $$;
GRANT EXECUTE ON FUNCTION manage_qr_channel_v4(uuid,text,boolean,text) TO authenticated;

-- The gateway's own sweep (every 30 s), so requests expire even while no guest calls.
CREATE OR REPLACE FUNCTION app_gateway.expire_qr_requests() RETURNS int
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$ SELECT app.expire_qr_requests() $$;
GRANT EXECUTE ON FUNCTION app_gateway.expire_qr_requests() TO authenticator;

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
GRANT EXECUTE ON FUNCTION claim_qr_request_v4(uuid,uuid) TO authenticated;

CREATE OR REPLACE FUNCTION public.get_qr_request_detail_v4(p_request_id uuid, p_store_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_found record;
BEGIN
  SELECT * INTO v_found FROM app_private.qr_staff_request(p_request_id, p_store_id);
  IF v_found.refusal IS NOT NULL THEN RETURN v_found.refusal; END IF;
  RETURN app_private.qr_ok(app_private.qr_request_json((v_found.request).id));
END $$;
GRANT EXECUTE ON FUNCTION get_qr_request_detail_v4(uuid,uuid) TO authenticated;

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
GRANT EXECUTE ON FUNCTION update_qr_order_items_v4(uuid,uuid,integer,jsonb) TO authenticated;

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
GRANT EXECUTE ON FUNCTION set_qr_order_table_v4(uuid,uuid,uuid) TO authenticated;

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
GRANT EXECUTE ON FUNCTION cancel_qr_order_v4(uuid,uuid,text) TO authenticated;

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
GRANT EXECUTE ON FUNCTION approve_and_send_table_v4(uuid,uuid,integer) TO authenticated;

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
GRANT EXECUTE ON FUNCTION pay_and_send_counter_v4(uuid,uuid,integer,text) TO authenticated;

-- {"status": 200, "ticket"} or {"status": 400 | 404 | 429}.
CREATE OR REPLACE FUNCTION app_gateway.issue_qr_ticket(p_code text, p_key text, p_address text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := lower(p_key);
  v_expiry bigint := extract(epoch FROM now())::bigint + 300;
BEGIN
  IF p_code IS NULL OR p_code !~ '^[A-Za-z0-9_-]{1,64}$'
     OR v_key IS NULL OR v_key !~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
    RETURN jsonb_build_object('status', 400);
  END IF;
  IF NOT app_private.qr_hit('qr_ticket', p_code || '|' || coalesce(p_address, 'local')) THEN
    RETURN jsonb_build_object('status', 429);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.qr_channels c WHERE c.channel_code = p_code) THEN
    RETURN jsonb_build_object('status', 404);
  END IF;
  RETURN jsonb_build_object('status', 200, 'ticket', v_expiry::text || '.' || encode(extensions.hmac(
    convert_to(p_code || ':' || v_key || ':' || v_expiry, 'UTF8'), (SELECT key FROM app_private.qr_ticket_key), 'sha256'), 'hex'));
END $$;
GRANT EXECUTE ON FUNCTION app_gateway.issue_qr_ticket(text,text,text) TO authenticator;

CREATE OR REPLACE FUNCTION public.rotate_qr_channel_v4(p_store_id uuid, p_type text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_type text := upper(app.trim_ws(coalesce(p_type, '')));
  c public.qr_channels;
BEGIN
  IF p_store_id IS NULL OR p_store_id IS DISTINCT FROM app.store_id() THEN
    RETURN app_private.fail('WRONG_STORE', 'Mã QR này thuộc về một cửa hàng khác.');
  END IF;
  IF NOT (app.is_member(p_store_id) AND app.is_manager(p_store_id)) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF v_type NOT IN ('TABLE_SHARED', 'COUNTER_TAKEAWAY') THEN
    RETURN app_private.fail('INVALID_CHANNEL_TYPE', 'Loại kênh gọi món không hợp lệ.');
  END IF;
  SELECT * INTO c FROM public.qr_channels q WHERE q.store_id = p_store_id AND q.type = v_type FOR UPDATE;
  IF c.id IS NULL THEN
    RETURN app_private.fail('INVALID_STATE', 'Kênh gọi món QR này chưa được bật.');
  END IF;
  UPDATE public.qr_requests SET status = 'expired', updated_at = now()
  WHERE channel_id = c.id AND status IN ('submitted', 'claimed');
  UPDATE public.qr_channels SET channel_code = app_private.qr_random_code(18), locked_at = NULL, locked_reason = NULL
  WHERE id = c.id RETURNING * INTO c;
  RETURN app_private.qr_ok(to_jsonb(c));
END $$;
GRANT EXECUTE ON FUNCTION rotate_qr_channel_v4(uuid,text) TO authenticated;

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
