-- A product the shop keeps stock of is lowered by its sales. Beyond a minimum stock or a bought
-- product, a product with any stock movement (received on a voucher, counted, adjusted, produced)
-- is tracked too: a received product whose sales never take anything shows a false stock.
SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION app.sale_stock_deltas(p_store uuid, p_product uuid, p_qty numeric)
RETURNS TABLE (product_id uuid, delta numeric, reason text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_recipe uuid;
BEGIN
  SELECT r.id INTO v_recipe FROM public.recipes r
  WHERE r.store_id = p_store AND r.pos_product_id = p_product AND r.is_active AND NOT r.is_deleted
  ORDER BY r.created_at, r.id LIMIT 1;
  IF v_recipe IS NOT NULL THEN
    RETURN QUERY
      SELECT i.ingredient_id,
             -app.recipe_line_qty(i.quantity, i.yield_factor, p_qty, i.unit, p.unit, p.conversion_rate,
                                  p.conversion_unit),
             'recipe_usage'::text
      FROM public.recipe_ingredients i
      JOIN public.products p ON p.id = i.ingredient_id AND p.store_id = p_store
      WHERE i.recipe_id = v_recipe AND i.quantity > 0;
    RETURN;
  END IF;
  RETURN QUERY
    SELECT p.id, -p_qty, 'sale'::text FROM public.products p
    WHERE p.id = p_product AND p.store_id = p_store
      AND (coalesce(p.min_stock, 0) > 0 OR p.product_type = 'purchased'
           OR EXISTS (SELECT 1 FROM public.stock_movements m
                      WHERE m.product_id = p.id AND m.store_id = p_store));
END $$;
