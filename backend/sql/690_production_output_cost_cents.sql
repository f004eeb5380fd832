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
