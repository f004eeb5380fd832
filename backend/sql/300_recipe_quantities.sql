-- Recipe quantities and costs as exact fractions, each rounded once (halves away from zero), so
-- the device and the server give the same figure for the same line: a conversion is a factor
-- num/den, a quantity keeps six decimals and a cost whole đồng. Lines of no positive quantity
-- take nothing: a negative one would put stock back on every sale.
SET LOCAL ROLE backend_owner;

-- p_num ÷ p_den to p_scale decimals, halves away from zero, without an inexact division first.
CREATE FUNCTION app.round_ratio(p_num numeric, p_den numeric, p_scale int) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_den IS NULL OR p_den = 0 OR p_num IS NULL THEN NULL
    ELSE round(sign(p_num) * sign(p_den)
               * div(abs(p_num) * power(10::numeric, p_scale) * 2 + abs(p_den), 2 * abs(p_den))
               / power(10::numeric, p_scale), p_scale) END
$$;

-- The conversion of app.convert_recipe_qty as a fraction: qty × num ÷ den.
CREATE FUNCTION app.recipe_unit_factor(p_recipe_unit text, p_stock_unit text, p_conversion_rate numeric,
                                       p_conversion_unit text, OUT num numeric, OUT den numeric)
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  r text := app.norm_unit(p_recipe_unit);
  s text := app.norm_unit(p_stock_unit);
  c text := app.norm_unit(p_conversion_unit);
  r_small boolean := r IN ('g', 'ml');
  r_large boolean := r IN ('kg', 'lít');
BEGIN
  num := 1;
  den := 1;
  IF r = s AND r <> '' THEN
    RETURN;
  END IF;
  IF coalesce(p_conversion_rate, 0) > 0 AND c <> '' THEN
    IF r = s THEN
      RETURN;
    END IF;
    IF r = c OR (r_small AND c IN ('g', 'ml')) THEN
      den := p_conversion_rate;
      RETURN;
    END IF;
    IF r_large AND c IN ('g', 'ml') THEN
      num := 1000;
      den := p_conversion_rate;
      RETURN;
    END IF;
    IF r_small AND c IN ('kg', 'lít') THEN
      den := 1000 * p_conversion_rate;
      RETURN;
    END IF;
  END IF;
  IF r_small AND s IN ('kg', 'lít') THEN
    den := 1000;
  ELSIF r_large AND s IN ('g', 'ml') THEN
    num := 1000;
  END IF;
END $$;

CREATE OR REPLACE FUNCTION app.convert_recipe_qty(p_qty numeric, p_recipe_unit text, p_stock_unit text,
                                                  p_conversion_rate numeric, p_conversion_unit text)
RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_qty IS NULL OR p_qty = 0 THEN 0::numeric
    ELSE app.round_ratio(p_qty * f.num, f.den, 6) END
  FROM app.recipe_unit_factor(p_recipe_unit, p_stock_unit, p_conversion_rate, p_conversion_unit) f
$$;

-- What a line takes from stock for p_batches: quantity ÷ yield (when above 0) × batches in the
-- stock unit, six decimals.
CREATE FUNCTION app.recipe_line_qty(p_qty numeric, p_yield numeric, p_batches numeric, p_recipe_unit text,
                                    p_stock_unit text, p_conversion_rate numeric, p_conversion_unit text)
RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce(p_qty, 0) = 0 OR coalesce(p_batches, 0) = 0 THEN 0::numeric
    ELSE app.round_ratio(p_qty * p_batches * f.num,
                         CASE WHEN coalesce(p_yield, 0) > 0 THEN p_yield ELSE 1 END * f.den, 6) END
  FROM app.recipe_unit_factor(p_recipe_unit, p_stock_unit, p_conversion_rate, p_conversion_unit) f
$$;

-- The cost in whole đồng of p_qty of a line (÷ yield), its ingredient costing p_unit_cost per
-- stock unit.
CREATE FUNCTION app.recipe_line_cost(p_qty numeric, p_yield numeric, p_recipe_unit text, p_stock_unit text,
                                     p_conversion_rate numeric, p_conversion_unit text, p_unit_cost numeric)
RETURNS bigint
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce(p_qty, 0) = 0 OR coalesce(p_unit_cost, 0) = 0 THEN 0::bigint
    ELSE app.round_ratio(p_qty * f.num * p_unit_cost,
                         CASE WHEN coalesce(p_yield, 0) > 0 THEN p_yield ELSE 1 END * f.den, 0)::bigint END
  FROM app.recipe_unit_factor(p_recipe_unit, p_stock_unit, p_conversion_rate, p_conversion_unit) f
$$;

-- An ingredient's cost per stock unit: the latest purchase cost first, the average otherwise.
CREATE FUNCTION app.effective_unit_cost(p_latest numeric, p_average numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce(p_latest, 0) > 0 THEN p_latest
              WHEN coalesce(p_average, 0) > 0 THEN p_average ELSE 0 END
$$;

GRANT EXECUTE ON FUNCTION app.round_ratio(numeric, numeric, int),
  app.recipe_unit_factor(text, text, numeric, text),
  app.recipe_line_qty(numeric, numeric, numeric, text, text, numeric, text),
  app.recipe_line_cost(numeric, numeric, text, text, numeric, text, numeric),
  app.effective_unit_cost(numeric, numeric) TO authenticated;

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
      AND (coalesce(p.min_stock, 0) > 0 OR p.product_type = 'purchased');
END $$;
