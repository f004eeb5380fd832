-- The dine-in floor as a whole: the settlement's own columns, references kept inside one store,
-- the twin columns, the change log of session lines, and the guards that keep sessions and their
-- lines consistent when several devices write them at once. The functions that add lines, settle
-- a session and look up a settlement by its key follow.
-- Its functions, views, triggers, policies and grants are in definitions/13_tables.sql.

SET LOCAL ROLE backend_owner;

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

ALTER TABLE public.ban_session_void_logs ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS ban_session_void_logs_session ON public.ban_session_void_logs (session_id);

-- A table, session, line or settlement names rows of its own store only, whatever id a device sends.
ALTER TABLE public.ban_zones ADD CONSTRAINT ban_zones_store_id_key UNIQUE (store_id, id);

ALTER TABLE public.ban_dining_tables ADD CONSTRAINT ban_dining_tables_store_id_key UNIQUE (store_id, id);

ALTER TABLE public.ban_sessions ADD CONSTRAINT ban_sessions_store_id_key UNIQUE (store_id, id);

ALTER TABLE public.ban_dining_tables ADD CONSTRAINT ban_dining_tables_store_zone_fkey
  FOREIGN KEY (store_id, zone_id) REFERENCES public.ban_zones (store_id, id);

ALTER TABLE public.ban_sessions ADD CONSTRAINT ban_sessions_store_table_fkey
  FOREIGN KEY (store_id, table_id) REFERENCES public.ban_dining_tables (store_id, id);

ALTER TABLE public.ban_session_items ADD CONSTRAINT ban_session_items_store_session_fkey
  FOREIGN KEY (store_id, session_id) REFERENCES public.ban_sessions (store_id, id) ON DELETE CASCADE;

ALTER TABLE public.payment_settlements ADD CONSTRAINT payment_settlements_store_session_fkey
  FOREIGN KEY (store_id, session_id) REFERENCES public.ban_sessions (store_id, id);
