-- The dine-in floor as a whole: the settlement's own columns, references kept inside one store,
-- the twin columns, the change log of session lines, and the guards that keep sessions and their
-- lines consistent when several devices write them at once. The functions that add lines, settle
-- a session and look up a settlement by its key follow.
SET LOCAL ROLE backend_owner;

-- Columns ------------------------------------------------------------------------------------

ALTER TABLE public.ban_sessions ADD COLUMN IF NOT EXISTS settlement_id uuid;

ALTER TABLE public.payment_settlements
  ADD COLUMN IF NOT EXISTS status text NOT NULL DEFAULT 'completed',
  ADD COLUMN IF NOT EXISTS discount numeric NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS coupon_code text,
  ADD COLUMN IF NOT EXISTS coupon_discount numeric NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS points_discount numeric NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS points_used int NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS customer_id uuid,
  ADD COLUMN IF NOT EXISTS cashier_staff_id uuid,
  ADD COLUMN IF NOT EXISTS idempotency_key text;
CREATE UNIQUE INDEX IF NOT EXISTS payment_settlements_store_key
  ON public.payment_settlements (store_id, idempotency_key);
CREATE UNIQUE INDEX IF NOT EXISTS payment_settlements_one_completed
  ON public.payment_settlements (session_id) WHERE status = 'completed';

CREATE TABLE IF NOT EXISTS public.ban_session_void_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  session_id uuid,
  table_label text,
  product_name text,
  action text,
  old_qty numeric,
  new_qty numeric,
  reason text,
  staff_name text,
  created_by uuid DEFAULT app.uid(),
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS ban_session_void_logs_session ON public.ban_session_void_logs (session_id);

-- References within one store ------------------------------------------------------------------

-- A table, session, line or settlement names rows of its own store only, whatever id a device sends.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'ban_zones_store_id_key') THEN
    ALTER TABLE public.ban_zones ADD CONSTRAINT ban_zones_store_id_key UNIQUE (store_id, id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'ban_dining_tables_store_id_key') THEN
    ALTER TABLE public.ban_dining_tables ADD CONSTRAINT ban_dining_tables_store_id_key UNIQUE (store_id, id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'ban_sessions_store_id_key') THEN
    ALTER TABLE public.ban_sessions ADD CONSTRAINT ban_sessions_store_id_key UNIQUE (store_id, id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'ban_dining_tables_store_zone_fkey') THEN
    ALTER TABLE public.ban_dining_tables ADD CONSTRAINT ban_dining_tables_store_zone_fkey
      FOREIGN KEY (store_id, zone_id) REFERENCES public.ban_zones (store_id, id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'ban_sessions_store_table_fkey') THEN
    ALTER TABLE public.ban_sessions ADD CONSTRAINT ban_sessions_store_table_fkey
      FOREIGN KEY (store_id, table_id) REFERENCES public.ban_dining_tables (store_id, id);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'ban_session_items_store_session_fkey') THEN
    ALTER TABLE public.ban_session_items ADD CONSTRAINT ban_session_items_store_session_fkey
      FOREIGN KEY (store_id, session_id) REFERENCES public.ban_sessions (store_id, id) ON DELETE CASCADE;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'payment_settlements_store_session_fkey') THEN
    ALTER TABLE public.payment_settlements ADD CONSTRAINT payment_settlements_store_session_fkey
      FOREIGN KEY (store_id, session_id) REFERENCES public.ban_sessions (store_id, id);
  END IF;
END $$;

-- Twin columns and kept creation times ----------------------------------------------------------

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

-- Every zone and table write sends created_at as the time of that write; the first one stands.
DROP TRIGGER IF EXISTS ban_zones_created_kept ON public.ban_zones;
CREATE TRIGGER ban_zones_created_kept BEFORE UPDATE ON public.ban_zones
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'none', 'created_at');
DROP TRIGGER IF EXISTS ban_dining_tables_created_kept ON public.ban_dining_tables;
CREATE TRIGGER ban_dining_tables_created_kept BEFORE UPDATE ON public.ban_dining_tables
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'none', 'created_at');

-- Guards ---------------------------------------------------------------------------------------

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

-- Lines: of an open session only they are added, removed, moved, re-counted, re-priced or
-- cancelled; kitchen progress, notes and the adder's name change whatever the state. A sent line
-- is never deleted and a cancelled one stays cancelled.
CREATE OR REPLACE FUNCTION app.ban_session_items_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_first uuid;
  v_second uuid;
BEGIN
  IF TG_OP = 'INSERT' THEN
    IF app.ban_session_status_locked(NEW.session_id, NEW.store_id) IS DISTINCT FROM 'open' THEN
      RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
    END IF;
  ELSIF TG_OP = 'DELETE' THEN
    IF app.ban_session_status_locked(OLD.session_id, OLD.store_id) IS DISTINCT FROM 'open' THEN
      RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
    END IF;
    IF OLD.kitchen_status NOT IN ('chua_gui', 'pending') THEN
      RAISE EXCEPTION 'SENT_LINE_KEPT: a line the kitchen has is cancelled, never deleted' USING ERRCODE = '42501';
    END IF;
    RETURN OLD;
  ELSE
    IF NEW.store_id IS DISTINCT FROM OLD.store_id OR NEW.id IS DISTINCT FROM OLD.id THEN
      RAISE EXCEPTION 'a line stays in its store' USING ERRCODE = '42501';
    END IF;
    IF OLD.kitchen_status = 'huy' AND NEW.kitchen_status IS DISTINCT FROM 'huy' THEN
      RAISE EXCEPTION 'a cancelled line stays cancelled' USING ERRCODE = '42501';
    END IF;
    IF NEW.session_id IS DISTINCT FROM OLD.session_id
       OR NEW.quantity IS DISTINCT FROM OLD.quantity
       OR NEW.unit_price IS DISTINCT FROM OLD.unit_price
       OR NEW.price IS DISTINCT FROM OLD.price
       OR NEW.subtotal IS DISTINCT FROM OLD.subtotal
       OR NEW.product_id IS DISTINCT FROM OLD.product_id
       OR (NEW.kitchen_status = 'huy' AND OLD.kitchen_status IS DISTINCT FROM 'huy') THEN
      -- Both sessions of a move, always in one order so two merges never wait on each other in turn.
      v_first := least(OLD.session_id, NEW.session_id);
      v_second := greatest(OLD.session_id, NEW.session_id);
      IF app.ban_session_status_locked(v_first, OLD.store_id) IS DISTINCT FROM 'open'
         OR (v_second <> v_first AND app.ban_session_status_locked(v_second, OLD.store_id) IS DISTINCT FROM 'open') THEN
        RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
      END IF;
    END IF;
  END IF;
  IF TG_OP = 'UPDATE' AND NEW.price IS NOT DISTINCT FROM OLD.price AND NEW.unit_price IS DISTINCT FROM OLD.unit_price THEN
    NEW.price := NEW.unit_price;
  END IF;
  IF NEW.unit_price IS NULL THEN
    NEW.unit_price := NEW.price;
  ELSIF NEW.price IS NULL THEN
    NEW.price := NEW.unit_price;
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS ban_session_items_guard ON public.ban_session_items;
DROP TRIGGER IF EXISTS ban_session_items_keep_huy ON public.ban_session_items;
CREATE TRIGGER ban_session_items_guard BEFORE INSERT OR UPDATE OR DELETE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_guard();

-- Sessions: open on a table of the store; they move only while open, onto an active table; they
-- close by a server function, or by a merge once they hold no line; they are cancelled only when
-- every line is cancelled; closed and cancelled are final. The server's functions check their
-- own rules under their own FOR UPDATE.
CREATE OR REPLACE FUNCTION app.ban_sessions_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NEW.status IS DISTINCT FROM 'open' OR NEW.settlement_id IS NOT NULL THEN
      RAISE EXCEPTION 'a session starts open' USING ERRCODE = '42501';
    END IF;
    -- Behind a table being put away, which then sees this session.
    PERFORM app.ban_table_active_locked(NEW.table_id, NEW.store_id);
    RETURN NEW;
  END IF;
  IF OLD.status <> 'open' THEN
    IF to_jsonb(NEW) IS DISTINCT FROM to_jsonb(OLD) THEN
      RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  IF NEW.settlement_id IS DISTINCT FROM OLD.settlement_id THEN
    RAISE EXCEPTION 'the settlement is written by the server' USING ERRCODE = '42501';
  END IF;
  IF NEW.store_id IS DISTINCT FROM OLD.store_id OR NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'a session stays in its store' USING ERRCODE = '42501';
  END IF;
  IF NEW.table_id IS DISTINCT FROM OLD.table_id THEN
    IF NEW.status <> 'open' THEN
      RAISE EXCEPTION 'SESSION_NOT_OPEN' USING ERRCODE = '42501';
    END IF;
    IF app.ban_table_active_locked(NEW.table_id, NEW.store_id) IS NOT TRUE THEN
      RAISE EXCEPTION 'TABLE_INACTIVE' USING ERRCODE = '42501';
    END IF;
  END IF;
  IF NEW.status = 'closed' THEN
    IF coalesce(NEW.total_amount, 0) <> 0 THEN
      RAISE EXCEPTION 'only the settlement closes a session with money' USING ERRCODE = '42501';
    END IF;
    IF EXISTS (SELECT 1 FROM public.ban_session_items i WHERE i.session_id = NEW.id) THEN
      RAISE EXCEPTION 'SESSION_HAS_ITEMS: a merged session is closed once its lines have moved' USING ERRCODE = '42501';
    END IF;
  ELSIF NEW.status = 'cancelled' THEN
    IF EXISTS (SELECT 1 FROM public.ban_session_items i WHERE i.session_id = NEW.id AND i.kitchen_status <> 'huy') THEN
      RAISE EXCEPTION 'SESSION_HAS_ITEMS: a session is cancelled once every line is cancelled' USING ERRCODE = '42501';
    END IF;
  END IF;
  RETURN NEW;
END $$;
DROP TRIGGER IF EXISTS ban_sessions_guard ON public.ban_sessions;
CREATE TRIGGER ban_sessions_guard BEFORE INSERT OR UPDATE ON public.ban_sessions
  FOR EACH ROW EXECUTE FUNCTION app.ban_sessions_guard();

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
REVOKE EXECUTE ON FUNCTION app.ban_floor_active_guard() FROM PUBLIC;
DROP TRIGGER IF EXISTS ban_dining_tables_active_guard ON public.ban_dining_tables;
CREATE TRIGGER ban_dining_tables_active_guard BEFORE UPDATE OF is_active ON public.ban_dining_tables
  FOR EACH ROW EXECUTE FUNCTION app.ban_floor_active_guard();
DROP TRIGGER IF EXISTS ban_zones_active_guard ON public.ban_zones;
CREATE TRIGGER ban_zones_active_guard BEFORE UPDATE OF is_active ON public.ban_zones
  FOR EACH ROW EXECUTE FUNCTION app.ban_floor_active_guard();

-- Access ---------------------------------------------------------------------------------------

-- Unsent lines are deleted (a removed line, a failed counter send's clean-up); the guard decides which.
GRANT DELETE ON public.ban_session_items TO authenticated;

ALTER TABLE public.ban_session_void_logs ENABLE ROW LEVEL SECURITY;
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE tablename = 'ban_session_void_logs'
                                             AND policyname = 'ban_session_void_logs_read') THEN
    CREATE POLICY ban_session_void_logs_read ON public.ban_session_void_logs FOR SELECT TO authenticated
      USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
  END IF;
  IF NOT EXISTS (SELECT 1 FROM pg_policies WHERE tablename = 'ban_session_void_logs'
                                             AND policyname = 'ban_session_void_logs_insert') THEN
    CREATE POLICY ban_session_void_logs_insert ON public.ban_session_void_logs FOR INSERT TO authenticated
      WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
  END IF;
END $$;
GRANT SELECT, INSERT ON public.ban_session_void_logs TO authenticated;

REVOKE EXECUTE ON FUNCTION app.ban_session_status_locked(uuid, uuid), app.ban_table_active_locked(uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app.ban_session_status_locked(uuid, uuid), app.ban_table_active_locked(uuid, uuid) TO authenticated;
