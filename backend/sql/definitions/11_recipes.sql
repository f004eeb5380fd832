-- Recipes, their units and quantities, production orders.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

CREATE OR REPLACE FUNCTION app.norm_unit(p_unit text) RETURNS text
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
GRANT EXECUTE ON FUNCTION app.norm_unit(text) TO authenticated;

-- p_num ÷ p_den to p_scale decimals, halves away from zero, without an inexact division first.
CREATE OR REPLACE FUNCTION app.round_ratio(p_num numeric, p_den numeric, p_scale int) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_den IS NULL OR p_den = 0 OR p_num IS NULL THEN NULL
    ELSE round(sign(p_num) * sign(p_den)
               * div(abs(p_num) * power(10::numeric, p_scale) * 2 + abs(p_den), 2 * abs(p_den))
               / power(10::numeric, p_scale), p_scale) END
$$;
GRANT EXECUTE ON FUNCTION app.round_ratio(numeric,numeric,integer) TO authenticated;

-- The conversion of app.convert_recipe_qty as a fraction: qty × num ÷ den.
CREATE OR REPLACE FUNCTION app.recipe_unit_factor(p_recipe_unit text, p_stock_unit text, p_conversion_rate numeric,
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
GRANT EXECUTE ON FUNCTION app.recipe_unit_factor(text,text,numeric,text) TO authenticated;

CREATE OR REPLACE FUNCTION app.convert_recipe_qty(p_qty numeric, p_recipe_unit text, p_stock_unit text,
                                                  p_conversion_rate numeric, p_conversion_unit text)
RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_qty IS NULL OR p_qty = 0 THEN 0::numeric
    ELSE app.round_ratio(p_qty * f.num, f.den, 6) END
  FROM app.recipe_unit_factor(p_recipe_unit, p_stock_unit, p_conversion_rate, p_conversion_unit) f
$$;
GRANT EXECUTE ON FUNCTION app.convert_recipe_qty(numeric,text,text,numeric,text) TO authenticated;

-- What a line takes from stock for p_batches: quantity ÷ yield (when above 0) × batches in the
-- stock unit, six decimals.
CREATE OR REPLACE FUNCTION app.recipe_line_qty(p_qty numeric, p_yield numeric, p_batches numeric, p_recipe_unit text,
                                    p_stock_unit text, p_conversion_rate numeric, p_conversion_unit text)
RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce(p_qty, 0) = 0 OR coalesce(p_batches, 0) = 0 THEN 0::numeric
    ELSE app.round_ratio(p_qty * p_batches * f.num,
                         CASE WHEN coalesce(p_yield, 0) > 0 THEN p_yield ELSE 1 END * f.den, 6) END
  FROM app.recipe_unit_factor(p_recipe_unit, p_stock_unit, p_conversion_rate, p_conversion_unit) f
$$;
GRANT EXECUTE ON FUNCTION app.recipe_line_qty(numeric,numeric,numeric,text,text,numeric,text) TO authenticated;

-- The cost in whole đồng of p_qty of a line (÷ yield), its ingredient costing p_unit_cost per
-- stock unit.
CREATE OR REPLACE FUNCTION app.recipe_line_cost(p_qty numeric, p_yield numeric, p_recipe_unit text, p_stock_unit text,
                                     p_conversion_rate numeric, p_conversion_unit text, p_unit_cost numeric)
RETURNS bigint
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce(p_qty, 0) = 0 OR coalesce(p_unit_cost, 0) = 0 THEN 0::bigint
    ELSE app.round_ratio(p_qty * f.num * p_unit_cost,
                         CASE WHEN coalesce(p_yield, 0) > 0 THEN p_yield ELSE 1 END * f.den, 0)::bigint END
  FROM app.recipe_unit_factor(p_recipe_unit, p_stock_unit, p_conversion_rate, p_conversion_unit) f
$$;
GRANT EXECUTE ON FUNCTION app.recipe_line_cost(numeric,numeric,text,text,numeric,text,numeric) TO authenticated;

-- An ingredient's cost per stock unit: the latest purchase cost first, the average otherwise.
CREATE OR REPLACE FUNCTION app.effective_unit_cost(p_latest numeric, p_average numeric) RETURNS numeric
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN coalesce(p_latest, 0) > 0 THEN p_latest
              WHEN coalesce(p_average, 0) > 0 THEN p_average ELSE 0 END
$$;
GRANT EXECUTE ON FUNCTION app.effective_unit_cost(numeric,numeric) TO authenticated;

CREATE OR REPLACE FUNCTION app.can_keep_recipes(p_store uuid DEFAULT app.store_id()) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.is_member(p_store) AND (app.is_manager(p_store) OR app.member_has_module('kho_pro'))
$$;
GRANT EXECUTE ON FUNCTION app.can_keep_recipes(uuid) TO authenticated;

-- A recipe links only what belongs to its own store (deleted products too: an old recipe may
-- still name them).
CREATE OR REPLACE FUNCTION app.recipes_store_links() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NEW.pos_product_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.products p WHERE p.id = NEW.pos_product_id AND p.store_id = NEW.store_id) THEN
    RAISE EXCEPTION 'the product of a recipe belongs to its store' USING ERRCODE = '23503';
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS recipes_store_links ON public.recipes;
CREATE TRIGGER recipes_store_links BEFORE INSERT OR UPDATE ON public.recipes
  FOR EACH ROW EXECUTE FUNCTION app.recipes_store_links();

CREATE OR REPLACE FUNCTION app.recipe_lines_store_links() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_store uuid;
BEGIN
  SELECT store_id INTO v_store FROM public.recipes WHERE id = NEW.recipe_id;
  IF NEW.ingredient_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.products p WHERE p.id = NEW.ingredient_id AND p.store_id = v_store) THEN
    RAISE EXCEPTION 'the ingredient of a recipe belongs to its store' USING ERRCODE = '23503';
  END IF;
  IF NEW.sub_recipe_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.recipes r WHERE r.id = NEW.sub_recipe_id AND r.store_id = v_store) THEN
    RAISE EXCEPTION 'the sub-recipe of a recipe belongs to its store' USING ERRCODE = '23503';
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS recipe_lines_store_links ON public.recipe_ingredients;
CREATE TRIGGER recipe_lines_store_links BEFORE INSERT OR UPDATE ON public.recipe_ingredients
  FOR EACH ROW EXECUTE FUNCTION app.recipe_lines_store_links();

-- Creates (with the caller's id) or updates a recipe and replaces its lines, all or nothing.
-- An absent description or category keeps the stored one; the product link is always set.
CREATE OR REPLACE FUNCTION public.save_recipe_v1(
  p_store_id uuid, p_recipe_id uuid, p_name text, p_description text, p_category text,
  p_serving_size numeric, p_serving_unit text, p_pos_product_id uuid, p_lines jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_line jsonb;
  v_owner uuid;
  v_now timestamptz := now();
BEGIN
  IF NOT app.can_keep_recipes(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF p_recipe_id IS NULL OR p_lines IS NULL OR jsonb_typeof(p_lines) <> 'array' THEN
    RETURN app_private.fail('INVALID_LINES', 'Dòng nguyên liệu không hợp lệ');
  END IF;
  FOR v_line IN SELECT e FROM jsonb_array_elements(p_lines) e LOOP
    IF jsonb_typeof(v_line) <> 'object' OR jsonb_typeof(v_line -> 'quantity') IS DISTINCT FROM 'number'
       OR jsonb_typeof(v_line -> 'unit') IS DISTINCT FROM 'string' THEN
      RETURN app_private.fail('INVALID_LINES', 'Dòng nguyên liệu không hợp lệ');
    END IF;
  END LOOP;
  IF p_pos_product_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.products WHERE id = p_pos_product_id AND store_id = p_store_id) THEN
    RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy sản phẩm');
  END IF;
  IF EXISTS (SELECT 1 FROM jsonb_array_elements(p_lines) e
             WHERE nullif(e ->> 'ingredient_id', '') IS NOT NULL
               AND NOT EXISTS (SELECT 1 FROM public.products p
                               WHERE p.id::text = e ->> 'ingredient_id' AND p.store_id = p_store_id)) THEN
    RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy sản phẩm');
  END IF;

  SELECT store_id INTO v_owner FROM public.recipes WHERE id = p_recipe_id FOR UPDATE;
  IF FOUND AND v_owner <> p_store_id THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF FOUND THEN
    UPDATE public.recipes
    SET name = coalesce(p_name, ''),
        description = coalesce(p_description, description),
        category = coalesce(p_category, category),
        serving_size = coalesce(p_serving_size, 1),
        serving_unit = p_serving_unit,
        pos_product_id = p_pos_product_id,
        updated_at = v_now
    WHERE id = p_recipe_id;
  ELSE
    INSERT INTO public.recipes (id, store_id, name, description, category, serving_size, serving_unit,
                                pos_product_id, created_at, updated_at)
    VALUES (p_recipe_id, p_store_id, coalesce(p_name, ''), p_description, p_category,
            coalesce(p_serving_size, 1), p_serving_unit, p_pos_product_id, v_now, v_now);
  END IF;

  DELETE FROM public.recipe_ingredients WHERE recipe_id = p_recipe_id;
  INSERT INTO public.recipe_ingredients (recipe_id, ingredient_id, sub_recipe_id, quantity, unit, note,
                                         sort_order, yield_factor)
  SELECT p_recipe_id, nullif(e ->> 'ingredient_id', '')::uuid, nullif(e ->> 'sub_recipe_id', '')::uuid,
         (e ->> 'quantity')::numeric, e ->> 'unit', e ->> 'note', (n - 1)::int,
         coalesce((e ->> 'yield_factor')::numeric, 1)
  FROM jsonb_array_elements(p_lines) WITH ORDINALITY AS l (e, n)
  ORDER BY n;

  RETURN jsonb_build_object('success', true, 'data', jsonb_build_object('recipe_id', p_recipe_id));
END $$;
GRANT EXECUTE ON FUNCTION save_recipe_v1(uuid,uuid,text,text,text,numeric,text,uuid,jsonb) TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.production_orders TO authenticated;

GRANT SELECT ON public.production_logs TO authenticated;

-- "done" is the completion function's alone (a client-set "done" would skip the stock), and a
-- done or cancelled order stays as it is.
CREATE OR REPLACE FUNCTION app.production_orders_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' AND OLD.status IN ('done', 'cancelled') THEN
    RAISE EXCEPTION 'a finished production order stays as it is' USING ERRCODE = '42501';
  END IF;
  IF NEW.status = 'done' THEN
    RAISE EXCEPTION 'only the completion marks a production order done' USING ERRCODE = '42501';
  END IF;
  IF TG_OP = 'UPDATE' AND (NEW.store_id IS DISTINCT FROM OLD.store_id OR NEW.id IS DISTINCT FROM OLD.id) THEN
    RAISE EXCEPTION 'a production order keeps its id and store' USING ERRCODE = '42501';
  END IF;
  NEW.completed_at := CASE WHEN TG_OP = 'UPDATE' THEN OLD.completed_at END;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS production_orders_guard ON public.production_orders;
CREATE TRIGGER production_orders_guard BEFORE INSERT OR UPDATE ON public.production_orders
  FOR EACH ROW EXECUTE FUNCTION app.production_orders_guard();

DROP POLICY IF EXISTS production_orders_read ON public.production_orders;
CREATE POLICY production_orders_read ON public.production_orders FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS production_orders_write ON public.production_orders;
CREATE POLICY production_orders_write ON public.production_orders FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()));

DROP POLICY IF EXISTS production_logs_read ON public.production_logs;
CREATE POLICY production_logs_read ON public.production_logs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

-- A made output's unit cost and moved average are kept to 0.01 đ, as a purchase keeps its cost:
-- rounded to whole đồng, an output kept in ml or g lost up to half a đồng a unit, and one below
-- half a đồng a unit cost nothing, so every recipe using it cost nothing.
CREATE OR REPLACE FUNCTION public.complete_production_order_v1(p_order_id uuid)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_store uuid := app.store_id();
  v_order public.production_orders;
  v_recipe public.recipes;
  v_line record;
  v_old numeric;
  v_new numeric;
  v_take numeric;
  v_cost bigint;
  v_batch_cost numeric := 0;
  v_output public.products;
  v_out_qty numeric := 0;
  v_now timestamptz := now();
BEGIN
  IF v_store IS NULL OR NOT app.is_member(v_store) THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'ORDER_NOT_FOUND');
  END IF;
  SELECT * INTO v_order FROM public.production_orders
  WHERE id = p_order_id AND store_id = v_store
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'ORDER_NOT_FOUND');
  END IF;
  IF NOT app.can_keep_recipes(v_store) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF v_order.status = 'done' THEN
    RETURN jsonb_build_object('success', true, 'already_completed', true);
  END IF;
  IF v_order.status = 'cancelled' THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'ORDER_CANCELLED');
  END IF;

  SELECT * INTO v_recipe FROM public.recipes WHERE id = v_order.recipe_id AND store_id = v_store;
  IF FOUND THEN
    -- The output product too, in the same id order.
    PERFORM 1 FROM public.products p
    WHERE p.store_id = v_store
      AND (p.id IN (SELECT ingredient_id FROM public.recipe_ingredients
                    WHERE recipe_id = v_recipe.id AND ingredient_id IS NOT NULL AND quantity > 0)
           OR p.id = v_recipe.pos_product_id)
    ORDER BY p.id
    FOR UPDATE;
    FOR v_line IN
      SELECT i.ingredient_id, i.quantity, i.yield_factor, i.unit, p.name, p.unit AS stock_unit,
             p.conversion_rate, p.conversion_unit,
             app.effective_unit_cost(p.cost_price_latest, p.cost_price) AS unit_cost
      FROM public.recipe_ingredients i
      JOIN public.products p ON p.id = i.ingredient_id AND p.store_id = v_store
      WHERE i.recipe_id = v_recipe.id AND i.quantity > 0
      ORDER BY i.sort_order, i.id
    LOOP
      v_take := round(app.recipe_line_qty(v_line.quantity, v_line.yield_factor, v_order.quantity, v_line.unit,
                                          coalesce(v_line.stock_unit, 'phần'), v_line.conversion_rate,
                                          v_line.conversion_unit), 3);
      v_cost := app.recipe_line_cost(v_line.quantity * v_order.quantity, v_line.yield_factor, v_line.unit,
                                     coalesce(v_line.stock_unit, 'phần'), v_line.conversion_rate,
                                     v_line.conversion_unit, v_line.unit_cost);
      v_batch_cost := v_batch_cost + v_cost;
      SELECT stock_qty INTO v_old FROM public.products WHERE id = v_line.ingredient_id;
      UPDATE public.products
      SET stock_qty = round(greatest(stock_qty - v_take, -9999999), 3), updated_at = app.now_ms()
      WHERE id = v_line.ingredient_id
      RETURNING stock_qty INTO v_new;
      IF v_new <> v_old THEN
        INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_at)
        VALUES (v_store, v_line.ingredient_id, v_new - v_old, 'production',
                'Lệnh SX: ' || v_order.recipe_name, v_now);
      END IF;
      INSERT INTO public.production_logs (production_order_id, store_id, ingredient_id, ingredient_name, qty_used,
                                          unit, cost_at_time, total_cost, created_at)
      VALUES (v_order.id, v_store, v_line.ingredient_id, coalesce(v_line.name, ''),
              CASE WHEN v_line.yield_factor > 0 THEN v_line.quantity / v_line.yield_factor ELSE v_line.quantity END
                * v_order.quantity,
              v_line.unit,
              app.recipe_line_cost(1, 1, v_line.unit, coalesce(v_line.stock_unit, 'phần'), v_line.conversion_rate,
                                   v_line.conversion_unit, v_line.unit_cost),
              v_cost, v_now);
    END LOOP;

    -- The output goes only to what stock keeps as made goods.
    SELECT * INTO v_output FROM public.products
    WHERE id = v_recipe.pos_product_id AND store_id = v_store
      AND product_type IN ('ingredient', 'semi_finished')
    FOR UPDATE;
    IF FOUND THEN
      v_out_qty := round(app.convert_recipe_qty(v_recipe.serving_size * v_order.quantity,
                                                coalesce(v_recipe.serving_unit, 'phần'),
                                                coalesce(v_output.unit, 'phần'), v_output.conversion_rate,
                                                v_output.conversion_unit), 3);
      IF v_out_qty > 0 THEN
        UPDATE public.products
        SET stock_qty = round(least(stock_qty + v_out_qty, 9999999), 3),
            cost_price_latest = CASE WHEN v_batch_cost > 0 THEN round(v_batch_cost / v_out_qty, 2)
                                     ELSE cost_price_latest END,
            -- Moved as a purchase moves it: the stock on hand (none below 0) at the old average
            -- and the output at its cost.
            cost_price = CASE WHEN v_batch_cost > 0 THEN round(
                           (greatest(stock_qty, 0) * coalesce(cost_price, 0) + v_batch_cost)
                           / (greatest(stock_qty, 0) + v_out_qty), 2)
                         ELSE cost_price END,
            updated_at = app.now_ms()
        WHERE id = v_output.id
        RETURNING stock_qty INTO v_new;
        IF v_new <> v_output.stock_qty THEN
          INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_at)
          VALUES (v_store, v_output.id, v_new - v_output.stock_qty, 'production_output',
                  'Lệnh SX: ' || v_order.recipe_name, v_now);
        END IF;
      END IF;
    END IF;
  END IF;

  UPDATE public.production_orders SET status = 'done', completed_at = v_now WHERE id = v_order.id;
  RETURN jsonb_build_object('success', true, 'already_completed', false,
                            'output_qty', CASE WHEN v_out_qty > 0 THEN v_out_qty ELSE 0 END,
                            'output_unit', CASE WHEN v_out_qty > 0 THEN coalesce(v_output.unit, 'phần') END,
                            'output_name', CASE WHEN v_out_qty > 0 THEN v_output.name END);
END $$;
GRANT EXECUTE ON FUNCTION complete_production_order_v1(uuid) TO authenticated;
