-- Stock changes made by hand, each one atomic with its ledger row and replayable by the id the
-- device keeps: an adjustment, a waste record and a stock count. Stock may go below 0 (a count
-- or a sale may find less than the books say); it is refused only past the column's limits.
-- Its functions, views, triggers, policies and grants are in definitions/15_stock.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.stock_counts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  status text NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'confirmed')),
  note text,
  counted_by uuid,
  confirmed_by uuid,
  confirmed_at timestamptz,
  changed int,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.stock_counts ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS stock_counts_store_created ON public.stock_counts (store_id, created_at);

CREATE TABLE IF NOT EXISTS public.stock_count_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  count_id uuid NOT NULL REFERENCES public.stock_counts (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  product_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  system_qty numeric,
  actual_qty numeric NOT NULL,
  UNIQUE (count_id, product_id)
);

ALTER TABLE public.stock_count_items ENABLE ROW LEVEL SECURITY;
