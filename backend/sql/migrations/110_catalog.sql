-- The store's products, their options and their topping links.
-- Its functions, views, triggers, policies and grants are in definitions/09_catalog.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE public.products (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  name text NOT NULL,
  sku text,
  category text,
  unit text DEFAULT 'phần',
  product_type text DEFAULT 'finished',
  stock_qty numeric(14,3) NOT NULL DEFAULT 0,
  min_stock numeric DEFAULT 0,
  sell_price numeric DEFAULT 0,
  cost_price numeric DEFAULT 0,
  cost_price_latest numeric DEFAULT 0,
  image_url text,
  station_code text DEFAULT 'nong',
  -- The device refuses a row whose flag is not a bool, so a flag is never null.
  is_available boolean NOT NULL DEFAULT true,
  is_active boolean NOT NULL DEFAULT true,
  is_deleted boolean NOT NULL DEFAULT false,
  is_topping boolean NOT NULL DEFAULT false,
  topping_unit text DEFAULT 'phần',
  conversion_rate numeric DEFAULT 0,
  conversion_unit text DEFAULT '',
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at bigint NOT NULL DEFAULT (extract(epoch FROM now()) * 1000)::bigint,
  is_raw_material boolean NOT NULL DEFAULT false
);

ALTER TABLE public.products ENABLE ROW LEVEL SECURITY;

CREATE INDEX products_store_list ON public.products (store_id, is_deleted, name);

CREATE TABLE public.product_modifiers (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  product_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  group_name text,
  name text NOT NULL,
  price_adjust numeric DEFAULT 0,
  sort_order int DEFAULT 0,
  is_active boolean DEFAULT true,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.product_modifiers ENABLE ROW LEVEL SECURITY;

CREATE INDEX product_modifiers_product ON public.product_modifiers (product_id);

CREATE INDEX product_modifiers_store_group ON public.product_modifiers (store_id, group_name);

-- No store_id of its own: both ends must be products of the token's store.
CREATE TABLE public.product_topping_links (
  product_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  topping_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  PRIMARY KEY (product_id, topping_id)
);

ALTER TABLE public.product_topping_links ENABLE ROW LEVEL SECURITY;

CREATE INDEX product_topping_links_topping ON public.product_topping_links (topping_id);
