-- Recipes saved whole by one function (the lines replaced in the same transaction, a resent
-- create landing on the same id), their links held to the recipe's store, and production orders
-- completed once by the server: ingredients out, output in, one ledger row per change.
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.can_keep_recipes(p_store uuid DEFAULT app.store_id()) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT app.is_member(p_store) AND (app.is_manager(p_store) OR app.member_has_module('kho_pro'))
$$;
GRANT EXECUTE ON FUNCTION app.can_keep_recipes(uuid) TO authenticated;

-- A recipe links only what belongs to its own store (deleted products too: an old recipe may
-- still name them).
CREATE FUNCTION app.recipes_store_links() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NEW.pos_product_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.products p WHERE p.id = NEW.pos_product_id AND p.store_id = NEW.store_id) THEN
    RAISE EXCEPTION 'the product of a recipe belongs to its store' USING ERRCODE = '23503';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER recipes_store_links BEFORE INSERT OR UPDATE ON public.recipes
  FOR EACH ROW EXECUTE FUNCTION app.recipes_store_links();

CREATE FUNCTION app.recipe_lines_store_links() RETURNS trigger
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
CREATE TRIGGER recipe_lines_store_links BEFORE INSERT OR UPDATE ON public.recipe_ingredients
  FOR EACH ROW EXECUTE FUNCTION app.recipe_lines_store_links();

-- Creates (with the caller's id) or updates a recipe and replaces its lines, all or nothing.
-- An absent description or category keeps the stored one; the product link is always set.
CREATE FUNCTION public.save_recipe_v1(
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
REVOKE EXECUTE ON FUNCTION public.save_recipe_v1(uuid, uuid, text, text, text, numeric, text, uuid, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.save_recipe_v1(uuid, uuid, text, text, text, numeric, text, uuid, jsonb)
  TO authenticated;

-- Production ---------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS public.production_orders (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  recipe_id uuid REFERENCES public.recipes (id) ON DELETE SET NULL,
  recipe_name text NOT NULL DEFAULT '',
  quantity numeric NOT NULL CHECK (quantity > 0),
  status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'in_progress', 'done', 'cancelled')),
  scheduled_date date NOT NULL DEFAULT current_date,
  note text,
  created_at timestamptz NOT NULL DEFAULT now(),
  completed_at timestamptz
);
CREATE INDEX IF NOT EXISTS production_orders_store_day ON public.production_orders (store_id, scheduled_date);

CREATE TABLE IF NOT EXISTS public.production_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  production_order_id uuid REFERENCES public.production_orders (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  ingredient_id uuid,
  ingredient_name text,
  qty_used numeric,
  unit text,
  cost_at_time numeric,
  total_cost numeric,
  created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS production_logs_store_created ON public.production_logs (store_id, created_at);
CREATE INDEX IF NOT EXISTS production_logs_order ON public.production_logs (production_order_id);

-- "done" is the completion function's alone (a client-set "done" would skip the stock), and a
-- done or cancelled order stays as it is.
CREATE FUNCTION app.production_orders_guard() RETURNS trigger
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
CREATE TRIGGER production_orders_guard BEFORE INSERT OR UPDATE ON public.production_orders
  FOR EACH ROW EXECUTE FUNCTION app.production_orders_guard();

ALTER TABLE public.production_orders ENABLE ROW LEVEL SECURITY;
CREATE POLICY production_orders_read ON public.production_orders FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY production_orders_write ON public.production_orders FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()));
GRANT SELECT, INSERT, UPDATE ON public.production_orders TO authenticated;

ALTER TABLE public.production_logs ENABLE ROW LEVEL SECURITY;
CREATE POLICY production_logs_read ON public.production_logs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY production_logs_insert ON public.production_logs FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
GRANT SELECT, INSERT ON public.production_logs TO authenticated;

-- Completes an order of the caller's store once: the order row lock makes a second call wait
-- and then find it done. Ingredient products are locked in id order so that two completions
-- (or a sale) never wait on each other's rows in turn.
CREATE FUNCTION public.complete_production_order_v1(p_order_id uuid)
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
            cost_price_latest = CASE WHEN v_batch_cost > 0 THEN round(v_batch_cost / v_out_qty)
                                     ELSE cost_price_latest END,
            -- Moved as a purchase moves it: the stock on hand (none below 0) at the old average
            -- and the output at its cost.
            cost_price = CASE WHEN v_batch_cost > 0 THEN round(
                           (greatest(stock_qty, 0) * coalesce(cost_price, 0) + v_batch_cost)
                           / (greatest(stock_qty, 0) + v_out_qty))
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
REVOKE EXECUTE ON FUNCTION public.complete_production_order_v1(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.complete_production_order_v1(uuid) TO authenticated;

