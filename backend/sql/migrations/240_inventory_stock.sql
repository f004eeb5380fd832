-- Suppliers, and goods of one product taken in as one transaction: the movement, the stock,
-- the latest cost and the expense are written together or not at all.
-- Its functions, views, triggers, policies and grants are in definitions/15_stock.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.suppliers (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  phone text,
  address text,
  note text,
  contact_person text,
  email text,
  category text,
  payment_terms text,
  bank_account text,
  is_deleted boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.suppliers ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS suppliers_store_name ON public.suppliers (store_id, is_deleted, name);
