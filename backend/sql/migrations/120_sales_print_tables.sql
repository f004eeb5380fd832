-- The sale, kitchen, table and cash-book tables as the print server and the bill history read
-- them, and the server clock in the print-server owner row. Later areas extend these tables by
-- ALTER; writers of sales are server functions, so members only read here (the receipt claim
-- flag of an order excepted).
-- Its functions, views, triggers, policies and grants are in definitions/10_sales.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE public.orders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  order_number text,
  status text NOT NULL DEFAULT 'completed',
  subtotal numeric DEFAULT 0,
  total numeric DEFAULT 0,
  total_amount numeric DEFAULT 0,
  payment_method text,
  note text,
  source_type text,
  source_id text,
  receipt_printed boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, order_number),
  customer_id uuid,
  customer_name text,
  discount numeric NOT NULL DEFAULT 0,
  loyalty_pts_earned numeric NOT NULL DEFAULT 0,
  loyalty_pts_used numeric NOT NULL DEFAULT 0,
  wallet_real_used numeric NOT NULL DEFAULT 0,
  wallet_bonus_used numeric NOT NULL DEFAULT 0,
  coupon_code text,
  staff_id uuid,
  cashier_id uuid,
  created_by uuid,
  user_id uuid,
  waiter_id uuid,
  staff_name text,
  cashier_name text,
  created_by_name text,
  waiter_name text,
  idempotency_key text
);

ALTER TABLE public.orders ENABLE ROW LEVEL SECURITY;

CREATE INDEX orders_store_created_idx ON public.orders (store_id, created_at);

-- The print server's catch-up pages by (updated_at, id).
CREATE INDEX orders_store_updated_idx ON public.orders (store_id, updated_at, id);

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
  note text,
  cost_price numeric NOT NULL DEFAULT 0,
  subtotal numeric NOT NULL DEFAULT 0,
  modifiers_json text
);

ALTER TABLE public.order_items ENABLE ROW LEVEL SECURITY;

CREATE INDEX order_items_order_idx ON public.order_items (order_id);

-- Tables (floor plan) and their sessions, as far as a ticket and a bill name their table.
CREATE TABLE public.ban_dining_tables (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text,
  label text
);

ALTER TABLE public.ban_dining_tables ENABLE ROW LEVEL SECURITY;

CREATE TABLE public.ban_sessions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  table_id uuid REFERENCES public.ban_dining_tables (id),
  status text NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'closed', 'cancelled')),
  opened_at timestamptz NOT NULL DEFAULT now(),
  closed_at timestamptz,
  total_amount numeric NOT NULL DEFAULT 0,
  guest_count int NOT NULL DEFAULT 1,
  waiter_id uuid,
  settlement_id uuid
);

ALTER TABLE public.ban_sessions ENABLE ROW LEVEL SECURITY;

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

ALTER TABLE public.kitchen_tickets ENABLE ROW LEVEL SECURITY;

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
  free_note text,
  session_item_id uuid,
  product_id uuid,
  note text,
  done boolean NOT NULL DEFAULT false
);

ALTER TABLE public.kitchen_ticket_items ENABLE ROW LEVEL SECURITY;

CREATE INDEX kitchen_ticket_items_ticket_idx ON public.kitchen_ticket_items (ticket_id);

CREATE TABLE public.payment_settlements (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  session_id uuid REFERENCES public.ban_sessions (id),
  subtotal numeric,
  surcharge numeric,
  total_amount numeric,
  payment_method text,
  created_at timestamptz NOT NULL DEFAULT now(),
  status text NOT NULL DEFAULT 'completed',
  discount numeric NOT NULL DEFAULT 0,
  coupon_code text,
  coupon_discount numeric NOT NULL DEFAULT 0,
  points_discount numeric NOT NULL DEFAULT 0,
  points_used int NOT NULL DEFAULT 0,
  customer_id uuid,
  cashier_staff_id uuid,
  idempotency_key text
);

ALTER TABLE public.payment_settlements ENABLE ROW LEVEL SECURITY;

CREATE TABLE public.ban_session_orders (
  session_id uuid NOT NULL REFERENCES public.ban_sessions (id) ON DELETE CASCADE,
  order_id uuid NOT NULL REFERENCES public.orders (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  created_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (session_id, order_id)
);

ALTER TABLE public.ban_session_orders ENABLE ROW LEVEL SECURITY;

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
  created_at timestamptz NOT NULL DEFAULT now(),
  category_id uuid REFERENCES public.finance_categories (id) ON DELETE SET NULL,
  fund_type text CHECK (fund_type IN ('cash', 'bank', 'wallet')),
  created_by uuid DEFAULT app.uid()
);

ALTER TABLE public.finance_records ENABLE ROW LEVEL SECURITY;

CREATE INDEX finance_records_store_recorded_idx ON public.finance_records (store_id, recorded_at);
