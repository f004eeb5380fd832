-- The kitchen display: the ticket and line columns the kitchen reads and moves, its writes under
-- the store's row-level security, the cancellation notices (void_audit_logs) and the realtime
-- publication of all three. The ticket tables themselves come with the print tables; they are
-- completed here by ALTER.
SET LOCAL ROLE backend_owner;

-- Table sessions and their lines, as far as the kitchen reads and mirrors them. The counter's
-- tables migration defines them whole; on a database without it they are made here in the same
-- shape, so either order of arrival gives one schema.
ALTER TABLE public.ban_sessions
  ADD COLUMN IF NOT EXISTS status text NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'closed', 'cancelled'));

DO $$
BEGIN
  IF to_regclass('public.ban_session_items') IS NULL THEN
    CREATE TABLE public.ban_session_items (
      id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
      store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
      session_id uuid NOT NULL REFERENCES public.ban_sessions (id) ON DELETE CASCADE,
      product_id uuid,
      product_name text,
      unit_price numeric,
      price numeric,
      quantity numeric NOT NULL DEFAULT 1,
      subtotal numeric,
      note text,
      modifiers_json text,
      added_at timestamptz NOT NULL DEFAULT now(),
      added_by text,
      kitchen_status text NOT NULL DEFAULT 'chua_gui'
        CHECK (kitchen_status IN ('chua_gui', 'pending', 'da_gui', 'dang_lam', 'xong', 'huy'))
    );
    CREATE INDEX ban_session_items_session ON public.ban_session_items (session_id);
    -- A cancelled line never changes again.
    CREATE FUNCTION app.ban_session_items_keep_huy() RETURNS trigger
    LANGUAGE plpgsql AS $f$
    BEGIN
      IF OLD.kitchen_status = 'huy' AND NEW.kitchen_status IS DISTINCT FROM 'huy' THEN
        RAISE EXCEPTION 'a cancelled line stays cancelled' USING ERRCODE = '42501';
      END IF;
      RETURN NEW;
    END $f$;
    CREATE TRIGGER ban_session_items_keep_huy BEFORE UPDATE ON public.ban_session_items
      FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_keep_huy();
    ALTER TABLE public.ban_session_items ENABLE ROW LEVEL SECURITY;
    CREATE POLICY ban_session_items_read ON public.ban_session_items FOR SELECT TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
    CREATE POLICY ban_session_items_write ON public.ban_session_items FOR ALL TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
      WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
    GRANT SELECT, INSERT, UPDATE ON public.ban_session_items TO authenticated;
    PERFORM app.realtime_publish('public.ban_session_items');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE tablename = 'ban_sessions' AND policyname = 'ban_sessions_write') THEN
    CREATE POLICY ban_sessions_write ON public.ban_sessions FOR ALL TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
      WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
    GRANT INSERT, UPDATE ON public.ban_sessions TO authenticated;
  END IF;
END $$;

-- Kitchen tickets -----------------------------------------------------------------------------

ALTER TABLE public.kitchen_tickets
  ADD COLUMN table_id uuid,
  ADD COLUMN zone_id uuid,
  ADD COLUMN zone_label text,
  ADD COLUMN order_note text,
  ADD COLUMN station_code text,
  ADD COLUMN started_at timestamptz,
  ADD COLUMN done_at timestamptz,
  ADD CONSTRAINT kitchen_tickets_status_check CHECK (status IN ('cho', 'dang_lam', 'xong', 'huy'));
CREATE UNIQUE INDEX kitchen_tickets_session_round ON public.kitchen_tickets (session_id, round)
  WHERE session_id IS NOT NULL;
CREATE INDEX kitchen_tickets_store_status_idx ON public.kitchen_tickets (store_id, status);

ALTER TABLE public.kitchen_ticket_items
  ADD COLUMN session_item_id uuid,
  ADD COLUMN product_id uuid,
  ADD COLUMN note text,
  ADD COLUMN done boolean NOT NULL DEFAULT false;

-- Two names for one value: a writer that sends only one of them gets the other filled. A line
-- belongs to its ticket's store, whatever the writer says.
CREATE FUNCTION app.kitchen_ticket_items_fill() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_store uuid;
BEGIN
  SELECT store_id INTO v_store FROM public.kitchen_tickets WHERE id = NEW.ticket_id;
  IF v_store IS NULL OR v_store <> NEW.store_id THEN
    RAISE EXCEPTION 'ticket line of another store' USING ERRCODE = '42501';
  END IF;
  IF NEW.product_name IS NULL THEN NEW.product_name := NEW.name;
  ELSIF NEW.name IS NULL THEN NEW.name := NEW.product_name; END IF;
  IF NEW.quantity IS NULL THEN NEW.quantity := NEW.qty;
  ELSIF NEW.qty IS NULL THEN NEW.qty := NEW.quantity; END IF;
  RETURN NEW;
END $$;
REVOKE EXECUTE ON FUNCTION app.kitchen_ticket_items_fill() FROM PUBLIC;
CREATE TRIGGER kitchen_ticket_items_fill BEFORE INSERT OR UPDATE OF ticket_id, store_id, name, product_name, qty, quantity
  ON public.kitchen_ticket_items FOR EACH ROW EXECUTE FUNCTION app.kitchen_ticket_items_fill();

-- The kitchen moves states, ticks lines, writes its notes and back-dates done_at to archive; the
-- direct fallback send inserts and deletes. Always within the token's store.
DO $$
DECLARE
  t text;
BEGIN
  FOREACH t IN ARRAY ARRAY['kitchen_tickets', 'kitchen_ticket_items'] LOOP
    EXECUTE format('CREATE POLICY %I ON public.%I FOR ALL TO authenticated '
                   'USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())) '
                   'WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))',
                   t || '_write', t);
    EXECUTE format('GRANT INSERT, UPDATE, DELETE ON public.%I TO authenticated', t);
  END LOOP;
END $$;

-- Cancellation notices --------------------------------------------------------------------------

CREATE TABLE public.void_audit_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  void_type text CHECK (void_type IN ('void_item', 'cancel_table', 'cancel_order')),
  reference_id text,
  label text,
  requested_by_user_id uuid,
  requested_by_name text,
  approved_by_user_id uuid,
  approved_by_name text,
  reason text,
  amount numeric,
  details_json text,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX void_audit_logs_store_created_idx ON public.void_audit_logs (store_id, created_at);

-- Whoever asks for a cancellation is the caller, not what the device says.
CREATE FUNCTION app.void_audit_logs_requester() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.requested_by_user_id := app.uid();
  RETURN NEW;
END $$;
CREATE TRIGGER void_audit_logs_requester BEFORE INSERT ON public.void_audit_logs
  FOR EACH ROW EXECUTE FUNCTION app.void_audit_logs_requester();

ALTER TABLE public.void_audit_logs ENABLE ROW LEVEL SECURITY;
CREATE POLICY void_audit_logs_read ON public.void_audit_logs FOR SELECT TO authenticated
  USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY void_audit_logs_insert ON public.void_audit_logs FOR INSERT TO authenticated
  WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
GRANT SELECT, INSERT ON public.void_audit_logs TO authenticated;

-- Realtime: kitchen_<store> hears both ticket tables, void_notices_<store> the notices.
SELECT app.realtime_publish('public.kitchen_ticket_items');
SELECT app.realtime_publish('public.void_audit_logs');
