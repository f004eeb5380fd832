-- The store's products, their options and their topping links.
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
  updated_at bigint NOT NULL DEFAULT (extract(epoch FROM now()) * 1000)::bigint
);
CREATE INDEX products_store_list ON public.products (store_id, is_deleted, name);

-- Whether a product belongs to the token's store, read with the owner's rights so that the
-- policies of the child tables need no second pass through the products policy.
CREATE FUNCTION app.product_in_store(p_product uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.products p WHERE p.id = p_product AND p.store_id = app.store_id())
$$;
GRANT EXECUTE ON FUNCTION app.product_in_store(uuid) TO authenticated;

-- Who may keep the catalogue: managers and the stock modules.
CREATE FUNCTION app.can_edit_catalog() RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.is_manager() OR app.member_has_module('kho') OR app.member_has_module('kho_pro')
$$;
GRANT EXECUTE ON FUNCTION app.can_edit_catalog() TO authenticated;

-- Every member writes the stock columns (sales, tables and receiving change them); the other
-- columns are the catalogue's, and hiding a product needs the delete permission on every path.
-- A refusal is an error, never an update that silently changed nothing.
CREATE FUNCTION app.products_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_new jsonb;
  v_old jsonb;
  v_col text;
  v_deleting boolean;
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.id IS DISTINCT FROM OLD.id OR NEW.store_id IS DISTINCT FROM OLD.store_id THEN
    RAISE EXCEPTION 'a product keeps its id and store' USING ERRCODE = '42501';
  END IF;
  v_deleting := NEW.is_deleted AND NOT OLD.is_deleted;
  IF v_deleting AND NOT (app.is_manager() OR app.member_can('kho.delete_item')) THEN
    RAISE EXCEPTION 'hiding a product needs the permission kho.delete_item' USING ERRCODE = '42501';
  END IF;
  v_new := to_jsonb(NEW) - ARRAY['stock_qty', 'cost_price', 'cost_price_latest', 'updated_at'];
  v_old := to_jsonb(OLD) - ARRAY['stock_qty', 'cost_price', 'cost_price_latest', 'updated_at'];
  IF v_deleting THEN
    -- A hidden product is always inactive too; that change belongs to the deletion.
    v_new := v_new - ARRAY['is_deleted', 'is_active'];
    v_old := v_old - ARRAY['is_deleted', 'is_active'];
  END IF;
  IF v_new IS DISTINCT FROM v_old AND NOT app.can_edit_catalog() THEN
    SELECT k INTO v_col FROM jsonb_object_keys(v_new) k WHERE (v_new -> k) IS DISTINCT FROM (v_old -> k) LIMIT 1;
    RAISE EXCEPTION 'column % of products is kept by managers and the stock module', v_col
      USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER products_guard BEFORE UPDATE ON public.products
  FOR EACH ROW EXECUTE FUNCTION app.products_guard();

ALTER TABLE public.products ENABLE ROW LEVEL SECURITY;
CREATE POLICY products_read ON public.products FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY products_insert ON public.products FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_edit_catalog()));
-- Column rights are the guard's: the policy only scopes the rows, so a refused change reaches
-- the guard and fails loudly instead of matching no row.
CREATE POLICY products_update ON public.products FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
-- No DELETE: products are hidden, never removed (stock history points at them).
GRANT SELECT, INSERT, UPDATE ON public.products TO authenticated;

-- Options -----------------------------------------------------------------------------------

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
CREATE INDEX product_modifiers_product ON public.product_modifiers (product_id);
CREATE INDEX product_modifiers_store_group ON public.product_modifiers (store_id, group_name);

-- Changing or removing options and links needs a manager or the stock module. The policies only
-- scope the rows to the store; this guard refuses loudly, so a refused change is an error and
-- never a request that matched no row.
CREATE FUNCTION app.require_catalog_writer() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT (app.is_server_write() OR app.is_manager() OR app.member_has_module('kho')) THEN
    RAISE EXCEPTION '% of % needs a manager or the stock module', lower(TG_OP), TG_TABLE_NAME
      USING ERRCODE = '42501';
  END IF;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END $$;

ALTER TABLE public.product_modifiers ENABLE ROW LEVEL SECURITY;
CREATE POLICY product_modifiers_read ON public.product_modifiers FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY product_modifiers_insert ON public.product_modifiers FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager() OR app.member_has_module('kho'))
            AND app.product_in_store(product_id));
CREATE POLICY product_modifiers_update ON public.product_modifiers FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND app.product_in_store(product_id));
CREATE POLICY product_modifiers_delete ON public.product_modifiers FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE TRIGGER product_modifiers_writer BEFORE UPDATE OR DELETE ON public.product_modifiers
  FOR EACH ROW EXECUTE FUNCTION app.require_catalog_writer();
GRANT SELECT, INSERT, UPDATE, DELETE ON public.product_modifiers TO authenticated;

-- Topping links -----------------------------------------------------------------------------

-- No store_id of its own: both ends must be products of the token's store.
CREATE TABLE public.product_topping_links (
  product_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  topping_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  PRIMARY KEY (product_id, topping_id)
);
CREATE INDEX product_topping_links_topping ON public.product_topping_links (topping_id);

ALTER TABLE public.product_topping_links ENABLE ROW LEVEL SECURITY;
CREATE POLICY product_topping_links_read ON public.product_topping_links FOR SELECT TO authenticated
USING ((SELECT app.is_member()) AND app.product_in_store(product_id));
CREATE POLICY product_topping_links_insert ON public.product_topping_links FOR INSERT TO authenticated
WITH CHECK ((SELECT app.is_manager() OR app.member_has_module('kho'))
            AND app.product_in_store(product_id) AND app.product_in_store(topping_id));
-- The device links by upsert, whose conflict path updates the existing row.
CREATE POLICY product_topping_links_update ON public.product_topping_links FOR UPDATE TO authenticated
USING ((SELECT app.is_member()) AND app.product_in_store(product_id))
WITH CHECK (app.product_in_store(product_id) AND app.product_in_store(topping_id));
CREATE POLICY product_topping_links_delete ON public.product_topping_links FOR DELETE TO authenticated
USING ((SELECT app.is_member()) AND app.product_in_store(product_id));
CREATE TRIGGER product_topping_links_writer BEFORE UPDATE OR DELETE ON public.product_topping_links
  FOR EACH ROW EXECUTE FUNCTION app.require_catalog_writer();
GRANT SELECT, INSERT, UPDATE, DELETE ON public.product_topping_links TO authenticated;
