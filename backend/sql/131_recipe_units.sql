-- Converting a recipe quantity into the ingredient's stock unit, as the device converts it (the
-- same case table tests both).
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.norm_unit(p_unit text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE u
    WHEN 'g' THEN 'g' WHEN 'gr' THEN 'g' WHEN 'gram' THEN 'g' WHEN 'gam' THEN 'g' WHEN 'grm' THEN 'g'
    WHEN 'kg' THEN 'kg' WHEN 'ký' THEN 'kg' WHEN 'ky' THEN 'kg' WHEN 'kí' THEN 'kg' WHEN 'ki' THEN 'kg'
    WHEN 'kilogram' THEN 'kg' WHEN 'kilo' THEN 'kg'
    WHEN 'ml' THEN 'ml' WHEN 'mililit' THEN 'ml' WHEN 'mililít' THEN 'ml' WHEN 'mili lit' THEN 'ml'
    WHEN 'mili lít' THEN 'ml' WHEN 'milliliter' THEN 'ml' WHEN 'cc' THEN 'ml'
    WHEN 'l' THEN 'lít' WHEN 'lit' THEN 'lít' WHEN 'lít' THEN 'lít' WHEN 'liter' THEN 'lít' WHEN 'litre' THEN 'lít'
    ELSE u END
  FROM (SELECT regexp_replace(lower(trim(coalesce(p_unit, ''))), '\s+', ' ', 'g') AS u) n
$$;

CREATE FUNCTION app.convert_recipe_qty(p_qty numeric, p_recipe_unit text, p_stock_unit text,
                                       p_conversion_rate numeric, p_conversion_unit text)
RETURNS numeric
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  r text := app.norm_unit(p_recipe_unit);
  s text := app.norm_unit(p_stock_unit);
  c text := app.norm_unit(p_conversion_unit);
  r_small boolean;
  r_large boolean;
BEGIN
  IF p_qty IS NULL OR p_qty = 0 THEN
    RETURN 0;
  END IF;
  IF r = s AND r <> '' THEN
    RETURN p_qty;
  END IF;
  r_small := r IN ('g', 'ml');
  r_large := r IN ('kg', 'lít');
  IF coalesce(p_conversion_rate, 0) > 0 AND c <> '' THEN
    IF r = s THEN
      RETURN p_qty;
    END IF;
    IF r = c OR (r_small AND c IN ('g', 'ml')) THEN
      RETURN p_qty / p_conversion_rate;
    END IF;
    IF r_large AND c IN ('g', 'ml') THEN
      RETURN p_qty * 1000 / p_conversion_rate;
    END IF;
    IF r_small AND c IN ('kg', 'lít') THEN
      RETURN p_qty / 1000 / p_conversion_rate;
    END IF;
  END IF;
  IF r_small AND s IN ('kg', 'lít') THEN
    RETURN p_qty / 1000;
  END IF;
  IF r_large AND s IN ('g', 'ml') THEN
    RETURN p_qty * 1000;
  END IF;
  RETURN p_qty;
END $$;

GRANT EXECUTE ON FUNCTION app.norm_unit(text), app.convert_recipe_qty(numeric, text, text, numeric, text)
  TO authenticated;
