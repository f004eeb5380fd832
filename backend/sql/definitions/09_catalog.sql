-- Products, modifiers and toppings.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT, INSERT, UPDATE ON public.products TO authenticated;

-- Whether a product belongs to the token's store, read with the owner's rights so that the
-- policies of the child tables need no second pass through the products policy.
CREATE OR REPLACE FUNCTION app.product_in_store(p_product uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.products p WHERE p.id = p_product AND p.store_id = app.store_id())
$$;
GRANT EXECUTE ON FUNCTION app.product_in_store(uuid) TO authenticated;

-- Who may keep the catalogue: managers and the stock modules.
CREATE OR REPLACE FUNCTION app.can_edit_catalog() RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.is_manager() OR app.member_has_module('kho') OR app.member_has_module('kho_pro')
$$;
GRANT EXECUTE ON FUNCTION app.can_edit_catalog() TO authenticated;

-- The bulk changes of the stock list (category, on sale) are also open to members whose
-- stored rights name the stock edit or delete permission, as the screen offers them.
CREATE OR REPLACE FUNCTION app.products_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_new jsonb;
  v_old jsonb;
  v_col text;
  v_deleting boolean;
  v_free text[] := ARRAY['stock_qty', 'cost_price', 'cost_price_latest', 'updated_at'];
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
  v_new := to_jsonb(NEW) - v_free;
  v_old := to_jsonb(OLD) - v_free;
  IF v_deleting THEN
    -- A hidden product is always inactive too; that change belongs to the deletion.
    v_new := v_new - ARRAY['is_deleted', 'is_active'];
    v_old := v_old - ARRAY['is_deleted', 'is_active'];
  END IF;
  IF v_new IS DISTINCT FROM v_old AND NOT app.can_edit_catalog()
     AND (app.member_can('kho.edit_quantity') OR app.member_can('kho.delete_item')) THEN
    v_new := v_new - ARRAY['category', 'is_available'];
    v_old := v_old - ARRAY['category', 'is_available'];
  END IF;
  IF v_new IS DISTINCT FROM v_old AND NOT app.can_edit_catalog() THEN
    SELECT k INTO v_col FROM jsonb_object_keys(v_new) k WHERE (v_new -> k) IS DISTINCT FROM (v_old -> k) LIMIT 1;
    RAISE EXCEPTION 'column % of products is kept by managers and the stock module', v_col
      USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS products_guard ON public.products;
CREATE TRIGGER products_guard BEFORE UPDATE ON public.products
  FOR EACH ROW EXECUTE FUNCTION app.products_guard();

DROP POLICY IF EXISTS products_read ON public.products;
CREATE POLICY products_read ON public.products FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS products_insert ON public.products;
CREATE POLICY products_insert ON public.products FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.can_edit_catalog()));

-- Column rights are the guard's: the policy only scopes the rows, so a refused change reaches
-- the guard and fails loudly instead of matching no row.
DROP POLICY IF EXISTS products_update ON public.products;
CREATE POLICY products_update ON public.products FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

GRANT SELECT, INSERT, UPDATE, DELETE ON public.product_modifiers TO authenticated;

-- Changing or removing options and links needs a manager or the stock module. The policies only
-- scope the rows to the store; this guard refuses loudly, so a refused change is an error and
-- never a request that matched no row.
CREATE OR REPLACE FUNCTION app.require_catalog_writer() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT (app.is_server_write() OR app.is_manager() OR app.member_has_module('kho')) THEN
    RAISE EXCEPTION '% of % needs a manager or the stock module', lower(TG_OP), TG_TABLE_NAME
      USING ERRCODE = '42501';
  END IF;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END $$;

DROP POLICY IF EXISTS product_modifiers_read ON public.product_modifiers;
CREATE POLICY product_modifiers_read ON public.product_modifiers FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS product_modifiers_insert ON public.product_modifiers;
CREATE POLICY product_modifiers_insert ON public.product_modifiers FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager() OR app.member_has_module('kho'))
            AND app.product_in_store(product_id));

DROP POLICY IF EXISTS product_modifiers_update ON public.product_modifiers;
CREATE POLICY product_modifiers_update ON public.product_modifiers FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
WITH CHECK (store_id = (SELECT app.store_id()) AND app.product_in_store(product_id));

DROP POLICY IF EXISTS product_modifiers_delete ON public.product_modifiers;
CREATE POLICY product_modifiers_delete ON public.product_modifiers FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP TRIGGER IF EXISTS product_modifiers_writer ON public.product_modifiers;
CREATE TRIGGER product_modifiers_writer BEFORE UPDATE OR DELETE ON public.product_modifiers
  FOR EACH ROW EXECUTE FUNCTION app.require_catalog_writer();

GRANT SELECT, INSERT, UPDATE, DELETE ON public.product_topping_links TO authenticated;

DROP POLICY IF EXISTS product_topping_links_read ON public.product_topping_links;
CREATE POLICY product_topping_links_read ON public.product_topping_links FOR SELECT TO authenticated
USING ((SELECT app.is_member()) AND app.product_in_store(product_id));

DROP POLICY IF EXISTS product_topping_links_insert ON public.product_topping_links;
CREATE POLICY product_topping_links_insert ON public.product_topping_links FOR INSERT TO authenticated
WITH CHECK ((SELECT app.is_manager() OR app.member_has_module('kho'))
            AND app.product_in_store(product_id) AND app.product_in_store(topping_id));

-- The device links by upsert, whose conflict path updates the existing row.
DROP POLICY IF EXISTS product_topping_links_update ON public.product_topping_links;
CREATE POLICY product_topping_links_update ON public.product_topping_links FOR UPDATE TO authenticated
USING ((SELECT app.is_member()) AND app.product_in_store(product_id))
WITH CHECK (app.product_in_store(product_id) AND app.product_in_store(topping_id));

DROP POLICY IF EXISTS product_topping_links_delete ON public.product_topping_links;
CREATE POLICY product_topping_links_delete ON public.product_topping_links FOR DELETE TO authenticated
USING ((SELECT app.is_member()) AND app.product_in_store(product_id));

DROP TRIGGER IF EXISTS product_topping_links_writer ON public.product_topping_links;
CREATE TRIGGER product_topping_links_writer BEFORE UPDATE OR DELETE ON public.product_topping_links
  FOR EACH ROW EXECUTE FUNCTION app.require_catalog_writer();

CREATE OR REPLACE FUNCTION public.batch_soft_delete_products_v1(p_store_id uuid, p_product_ids uuid[])
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_deleted int;
BEGIN
  IF NOT app.is_member(p_store_id) OR NOT (app.is_manager(p_store_id) OR app.member_can('kho.delete_item')) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không có quyền xoá sản phẩm kho.');
  END IF;
  UPDATE public.products
  SET is_deleted = true, is_active = false, updated_at = app.now_ms()
  WHERE store_id = p_store_id AND id = ANY (coalesce(p_product_ids, '{}')) AND NOT is_deleted;
  GET DIAGNOSTICS v_deleted = ROW_COUNT;
  RETURN jsonb_build_object('success', true, 'deleted', v_deleted);
END $$;
GRANT EXECUTE ON FUNCTION batch_soft_delete_products_v1(uuid,uuid[]) TO authenticated;
