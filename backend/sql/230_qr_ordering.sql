-- Guest ordering by QR code: the store's two ordering channels, the guests' requests with their
-- lines, and the only functions an anonymous caller may run. A guest is never signed in, so every
-- guest function finds the store from the code or the tracking token it is given, ignores claims
-- and the store header, prices every line from the catalogue and bounds everything it accepts.
SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.qr_channels (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  type text NOT NULL CHECK (type IN ('TABLE_SHARED', 'COUNTER_TAKEAWAY')),
  channel_code text NOT NULL CHECK (channel_code ~ '^[A-Za-z0-9_-]{1,64}$'),
  name text NOT NULL DEFAULT '',
  is_active boolean NOT NULL DEFAULT true,
  payment_mode text NOT NULL DEFAULT 'PAY_BEFORE_KITCHEN'
    CHECK (payment_mode IN ('PAY_BEFORE_KITCHEN', 'CASHIER_CONFIRM')),
  locked_at timestamptz,
  locked_reason text,
  require_ticket boolean NOT NULL DEFAULT false,
  turnstile_site_key text NOT NULL DEFAULT '',
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, type),
  UNIQUE (channel_code)
);

CREATE TABLE IF NOT EXISTS public.qr_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  channel_id uuid NOT NULL REFERENCES public.qr_channels (id) ON DELETE CASCADE,
  type text NOT NULL,
  status text NOT NULL DEFAULT 'submitted'
    CHECK (status IN ('submitted', 'claimed', 'sent_kitchen', 'rejected', 'expired', 'cancelled')),
  payment_status text NOT NULL DEFAULT 'unpaid',
  table_id uuid,
  table_name text,
  pickup_code text,
  tracking_token text NOT NULL,
  customer_note text NOT NULL DEFAULT '',
  reject_reason text,
  total_amount numeric NOT NULL DEFAULT 0,
  version int NOT NULL DEFAULT 1,
  claimed_by uuid,
  claimed_at timestamptz,
  idempotency_key text NOT NULL,
  payload_hash text NOT NULL,
  -- The server's own fingerprint of the normalised content: replays are judged by it, never by
  -- the page's hash, which joins values unescaped.
  request_fingerprint text NOT NULL,
  -- What the first submission answered, so a replay answers the same.
  submit_answer jsonb NOT NULL,
  order_id uuid,
  session_id uuid,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL DEFAULT now() + interval '30 minutes',
  UNIQUE (channel_id, idempotency_key),
  UNIQUE (tracking_token)
);
CREATE INDEX IF NOT EXISTS qr_requests_store_status ON public.qr_requests (store_id, status, created_at);
CREATE INDEX IF NOT EXISTS qr_requests_waiting ON public.qr_requests (expires_at) WHERE status = 'submitted';

CREATE TABLE IF NOT EXISTS public.qr_request_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  request_id uuid NOT NULL REFERENCES public.qr_requests (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  product_id uuid NOT NULL,
  product_name text NOT NULL DEFAULT '',
  unit_price numeric NOT NULL DEFAULT 0,
  quantity int NOT NULL CHECK (quantity BETWEEN 1 AND 99),
  subtotal numeric NOT NULL DEFAULT 0,
  modifiers_json jsonb NOT NULL DEFAULT '[]'::jsonb,
  note text NOT NULL DEFAULT '',
  sort_order int NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS qr_request_items_request ON public.qr_request_items (request_id, sort_order);

-- Members read their store's rows; nobody writes directly and the anonymous role sees nothing.
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['qr_channels', 'qr_requests', 'qr_request_items'] LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('DROP POLICY IF EXISTS %I ON public.%I', t || '_read', t);
    EXECUTE format('CREATE POLICY %I ON public.%I FOR SELECT TO authenticated '
                   'USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))',
                   t || '_read', t);
    EXECUTE format('REVOKE ALL ON public.%I FROM PUBLIC, anon', t);
    EXECUTE format('GRANT SELECT ON public.%I TO authenticated', t);
  END LOOP;
END $$;

-- Limits of the guest functions, in a table so that tests (and an operator) can lower them.
CREATE TABLE IF NOT EXISTS app_private.qr_limits (
  bucket text PRIMARY KEY,
  max_hits int NOT NULL,
  window_length interval NOT NULL
);
INSERT INTO app_private.qr_limits (bucket, max_hits, window_length) VALUES
  ('qr_submit', 30, interval '1 minute'),         -- per channel
  ('qr_submit_ip', 10, interval '1 minute'),      -- per address
  ('qr_read_ip', 120, interval '1 minute'),       -- menu and channel reads per address
  ('qr_status', 60, interval '1 minute'),         -- per tracking token
  ('qr_unknown_ip', 20, interval '10 minutes'),   -- unknown codes or tokens per address
  ('qr_submit_over', 2, interval '1 hour')        -- a third time over the limit locks the channel
ON CONFLICT (bucket) DO NOTHING;

CREATE TABLE IF NOT EXISTS app_private.qr_pickup_counters (
  channel_id uuid NOT NULL,
  day date NOT NULL,
  last_number int NOT NULL,
  PRIMARY KEY (channel_id, day)
);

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
REVOKE EXECUTE ON FUNCTION app.expire_qr_requests() FROM PUBLIC;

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

-- Channel -----------------------------------------------------------------------------------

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

-- Menu --------------------------------------------------------------------------------------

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

-- Submission --------------------------------------------------------------------------------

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

-- Ticket of the human check: "<expiry epoch seconds>.<hex HMAC of code:key:expiry>".
CREATE TABLE IF NOT EXISTS app_private.qr_ticket_key (
  id int PRIMARY KEY DEFAULT 1 CHECK (id = 1),
  key bytea NOT NULL
);
INSERT INTO app_private.qr_ticket_key (key) VALUES (extensions.gen_random_bytes(32)) ON CONFLICT DO NOTHING;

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

-- Tracking ----------------------------------------------------------------------------------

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

-- Channel administration --------------------------------------------------------------------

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

REVOKE EXECUTE ON FUNCTION public.get_qr_channel_info_v4(text), public.get_qr_menu_v4(text),
  public.submit_qr_order_v4(text, jsonb, uuid, text, text, text), public.get_qr_request_status_v4(text),
  public.manage_qr_channel_v4(uuid, text, boolean, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.get_qr_channel_info_v4(text), public.get_qr_menu_v4(text),
  public.submit_qr_order_v4(text, jsonb, uuid, text, text, text), public.get_qr_request_status_v4(text)
  TO anon, authenticated;
GRANT EXECUTE ON FUNCTION public.manage_qr_channel_v4(uuid, text, boolean, text) TO authenticated;

-- The gateway's own sweep (every 30 s), so requests expire even while no guest calls.
CREATE OR REPLACE FUNCTION app_gateway.expire_qr_requests() RETURNS int
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$ SELECT app.expire_qr_requests() $$;
REVOKE EXECUTE ON FUNCTION app_gateway.expire_qr_requests() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app_gateway.expire_qr_requests() TO authenticator;
