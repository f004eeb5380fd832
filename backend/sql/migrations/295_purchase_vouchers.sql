-- Purchase vouchers. Creating one (header, lines, movements, stock, moving-average cost, expense)
-- and cancelling one (movements, stock, status, income, notification) are each one transaction
-- of a server function, so a lost answer or a stop half-way never leaves part of a voucher, and
-- a resend or a second device replays instead of applying the lines again.
-- Its functions, views, triggers, policies and grants are in definitions/15_stock.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.purchase_orders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  -- Made by the device from the date and four characters of the id: people read it, it repeats.
  po_number text NOT NULL DEFAULT '',
  supplier_id uuid REFERENCES public.suppliers (id) ON DELETE SET NULL,
  supplier_name text NOT NULL DEFAULT '',
  status text NOT NULL DEFAULT 'received' CHECK (status IN ('received', 'cancelled')),
  total_cost numeric NOT NULL DEFAULT 0,
  total_amount numeric NOT NULL DEFAULT 0,
  note text,
  invoice_image_url text,
  created_at timestamptz NOT NULL DEFAULT now(),
  cancel_reason text,
  cancelled_by text,
  cancelled_at timestamptz
);

ALTER TABLE public.purchase_orders ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS purchase_orders_store_created ON public.purchase_orders (store_id, created_at);

CREATE INDEX IF NOT EXISTS purchase_orders_store_number ON public.purchase_orders (store_id, po_number);

CREATE TABLE IF NOT EXISTS public.purchase_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  po_id uuid NOT NULL REFERENCES public.purchase_orders (id) ON DELETE CASCADE,
  -- No reference: a line keeps naming a product that is gone.
  product_id uuid,
  product_name text NOT NULL DEFAULT '',
  quantity numeric NOT NULL DEFAULT 0,
  unit_cost numeric NOT NULL DEFAULT 0,
  subtotal numeric NOT NULL DEFAULT 0,
  -- The line's place on the voucher, so a cancellation checks and reverses in the entered order.
  line_no int NOT NULL DEFAULT 0
);

ALTER TABLE public.purchase_items ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS purchase_items_po ON public.purchase_items (po_id, line_no);

CREATE TABLE IF NOT EXISTS public.notifications (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  type text NOT NULL,
  title text,
  body text,
  reference_id text,
  is_read boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.notifications ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS notifications_store_created ON public.notifications (store_id, created_at);
