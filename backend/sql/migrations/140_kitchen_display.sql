-- The kitchen display: the ticket and line columns the kitchen reads and moves, its writes under
-- the store's row-level security, the cancellation notices (void_audit_logs) and the realtime
-- publication of all three. The ticket tables themselves come with the print tables; they are
-- completed here by ALTER.
-- Its functions, views, triggers, policies and grants are in definitions/12_kitchen.sql.

SET LOCAL ROLE backend_owner;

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

ALTER TABLE public.void_audit_logs ENABLE ROW LEVEL SECURITY;

CREATE INDEX void_audit_logs_store_created_idx ON public.void_audit_logs (store_id, created_at);
