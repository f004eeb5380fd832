-- The sale, kitchen, table and cash-book tables as the print server and the bill history read
-- them, and the server clock in the print-server owner row. Later areas extend these tables by
-- ALTER; writers of sales are server functions, so members only read here (the receipt claim
-- flag of an order excepted).
SET LOCAL ROLE backend_owner;

-- Point of sale --------------------------------------------------------------------------

CREATE TABLE public.orders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  order_number text,
  status text NOT NULL DEFAULT 'completed',
  subtotal numeric,
  total numeric,
  total_amount numeric,
  payment_method text,
  note text,
  source_type text,
  source_id text,
  receipt_printed boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, order_number)
);
CREATE INDEX orders_store_created_idx ON public.orders (store_id, created_at);
-- The print server's catch-up pages by (updated_at, id).
CREATE INDEX orders_store_updated_idx ON public.orders (store_id, updated_at, id);
CREATE TRIGGER orders_touch BEFORE UPDATE ON public.orders
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

CREATE TABLE public.order_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  order_id uuid NOT NULL REFERENCES public.orders (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  product_id uuid,
  product_name text,
  name text,
  quantity numeric,
  qty numeric,
  unit_price numeric,
  note text
);
CREATE INDEX order_items_order_idx ON public.order_items (order_id);

-- Kitchen --------------------------------------------------------------------------------

-- Tables (floor plan) and their sessions, as far as a ticket and a bill name their table.
CREATE TABLE public.ban_dining_tables (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text,
  label text
);

CREATE TABLE public.ban_sessions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  table_id uuid REFERENCES public.ban_dining_tables (id)
);

CREATE TABLE public.kitchen_tickets (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  session_id uuid REFERENCES public.ban_sessions (id),
  table_label text,
  note text,
  status text NOT NULL DEFAULT 'cho',
  round int NOT NULL DEFAULT 1,
  sent_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX kitchen_tickets_store_sent_idx ON public.kitchen_tickets (store_id, sent_at);

CREATE TABLE public.kitchen_ticket_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  ticket_id uuid NOT NULL REFERENCES public.kitchen_tickets (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  product_name text,
  name text,
  quantity numeric,
  qty numeric,
  station_code text,
  modifiers_json text,
  kitchen_note text,
  free_note text
);
CREATE INDEX kitchen_ticket_items_ticket_idx ON public.kitchen_ticket_items (ticket_id);

-- Table settlement -----------------------------------------------------------------------

CREATE TABLE public.payment_settlements (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  session_id uuid REFERENCES public.ban_sessions (id),
  subtotal numeric,
  surcharge numeric,
  total_amount numeric,
  payment_method text,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE public.ban_session_orders (
  session_id uuid NOT NULL REFERENCES public.ban_sessions (id) ON DELETE CASCADE,
  order_id uuid NOT NULL REFERENCES public.orders (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (session_id, order_id)
);

-- Cash book ------------------------------------------------------------------------------

CREATE TABLE public.finance_records (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  type text NOT NULL CHECK (type IN ('income', 'expense')),
  amount numeric NOT NULL DEFAULT 0,
  description text,
  reference_id text,
  -- The sale behind an automatic income row; derived by the server, never taken from a writer.
  checkout_reference_id text,
  is_auto boolean NOT NULL DEFAULT false,
  recorded_at timestamptz NOT NULL DEFAULT now(),
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX finance_records_store_recorded_idx ON public.finance_records (store_id, recorded_at);

-- Runs at commit, so a sale function may write its income row before or after the order or
-- settlement it names. Any other reference (a top-up, a voucher) leaves the column empty.
CREATE FUNCTION app.finance_records_checkout_ref() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row public.finance_records;
  v_ref text;
BEGIN
  SELECT * INTO v_row FROM public.finance_records WHERE id = NEW.id;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  IF v_row.reference_id IS NOT NULL AND (
       EXISTS (SELECT 1 FROM public.orders o
               WHERE o.id::text = v_row.reference_id AND o.store_id = v_row.store_id)
    OR EXISTS (SELECT 1 FROM public.payment_settlements s
               WHERE s.id::text = v_row.reference_id AND s.store_id = v_row.store_id)) THEN
    v_ref := v_row.reference_id;
  END IF;
  IF v_row.checkout_reference_id IS DISTINCT FROM v_ref THEN
    UPDATE public.finance_records SET checkout_reference_id = v_ref WHERE id = v_row.id;
  END IF;
  RETURN NULL;
END $$;
REVOKE EXECUTE ON FUNCTION app.finance_records_checkout_ref() FROM PUBLIC;
CREATE CONSTRAINT TRIGGER finance_records_checkout_ref
  AFTER INSERT OR UPDATE OF reference_id, checkout_reference_id, store_id ON public.finance_records
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION app.finance_records_checkout_ref();

-- Access ---------------------------------------------------------------------------------

DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['orders', 'order_items', 'ban_dining_tables', 'ban_sessions',
                           'kitchen_tickets', 'kitchen_ticket_items', 'payment_settlements',
                           'ban_session_orders', 'finance_records'] LOOP
    EXECUTE format('ALTER TABLE public.%I ENABLE ROW LEVEL SECURITY', t);
    EXECUTE format('CREATE POLICY %I ON public.%I FOR SELECT TO authenticated '
                   'USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))',
                   t || '_read', t);
    EXECUTE format('GRANT SELECT ON public.%I TO authenticated', t);
  END LOOP;
END $$;

-- The receipt claim: false→true to claim, true→false to release; nothing else of an order.
CREATE POLICY orders_receipt_claim ON public.orders FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
GRANT UPDATE (receipt_printed) ON public.orders TO authenticated;

SELECT app.realtime_publish('public.orders');
SELECT app.realtime_publish('public.kitchen_tickets');

-- Print-server owner row -----------------------------------------------------------------

-- Freshness is judged against the server's clock, not the writer's: last_seen_at is always the
-- server's now(), and claimed_at too when the claim token changes (a new claim). The text keeps
-- the writer's key order, so the row still reads as the device wrote it.
CREATE FUNCTION app.utc_iso(p timestamptz) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT to_char(p AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;
GRANT EXECUTE ON FUNCTION app.utc_iso(timestamptz) TO authenticated;

CREATE FUNCTION app.print_server_owner_stamp() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_new json;
  v_old_claimed json;
  v_now json := to_json(app.utc_iso(now()));
  v_new_claim boolean := true;
  v_parts text[] := ARRAY[]::text[];
  v_seen_done boolean := false;
  v_claimed_done boolean := false;
  r record;
BEGIN
  BEGIN
    v_new := NEW.value::json;
  EXCEPTION WHEN others THEN
    RETURN NEW;
  END;
  IF json_typeof(v_new) <> 'object' THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    BEGIN
      IF json_typeof(OLD.value::json) = 'object'
         AND (OLD.value::json ->> 'claim_token') IS NOT DISTINCT FROM (v_new ->> 'claim_token')
         AND (OLD.value::json ->> 'claim_token') IS NOT NULL THEN
        v_new_claim := false;
        v_old_claimed := OLD.value::json -> 'claimed_at';
      END IF;
    EXCEPTION WHEN others THEN
      v_new_claim := true;
    END;
  END IF;
  FOR r IN SELECT key, value FROM json_each(v_new) LOOP
    IF r.key = 'last_seen_at' THEN
      IF NOT v_seen_done THEN
        v_parts := v_parts || (to_json(r.key)::text || ':' || v_now::text);
        v_seen_done := true;
      END IF;
    ELSIF r.key = 'claimed_at' THEN
      IF NOT v_claimed_done THEN
        v_parts := v_parts || (to_json(r.key)::text || ':' || CASE
          WHEN v_new_claim THEN v_now::text
          ELSE coalesce(v_old_claimed::text, r.value::text) END);
        v_claimed_done := true;
      END IF;
    ELSE
      v_parts := v_parts || (to_json(r.key)::text || ':' || r.value::text);
    END IF;
  END LOOP;
  IF NOT v_seen_done THEN
    v_parts := v_parts || ('"last_seen_at":' || v_now::text);
  END IF;
  NEW.value := '{' || array_to_string(v_parts, ',') || '}';
  RETURN NEW;
END $$;
CREATE TRIGGER app_settings_print_server_owner BEFORE INSERT OR UPDATE ON public.app_settings
  FOR EACH ROW WHEN (NEW.key = 'mv_print_server_owner_v1')
  EXECUTE FUNCTION app.print_server_owner_stamp();
