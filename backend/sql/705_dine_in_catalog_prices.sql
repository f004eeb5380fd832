-- A table line is billed at the catalog's price: the sell price, plus the chosen options'
-- price_adjust, plus the toppings' sell prices times their portions spread over the quantity
-- (unrounded). Every member write of a line is priced so; server functions price their own.
SET LOCAL ROLE backend_owner;

-- Null when the product, an option or a topping is not the store's (or the options are not a
-- list the dine-in screens write).
CREATE FUNCTION app.ban_line_catalog_price(p_store uuid, p_product uuid, p_modifiers text, p_quantity numeric)
RETURNS numeric
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_unit numeric;
  v_toppings numeric := 0;
  v_mods jsonb;
  v_el jsonb;
  v_add numeric;
  v_portions int;
BEGIN
  IF p_product IS NULL OR p_quantity IS NULL OR p_quantity <= 0 THEN
    RETURN NULL;
  END IF;
  SELECT coalesce(p.sell_price, 0) INTO v_unit FROM public.products p WHERE p.id = p_product AND p.store_id = p_store;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  IF p_modifiers IS NULL OR app.trim_ws(p_modifiers) = '' THEN
    RETURN v_unit;
  END IF;
  BEGIN
    v_mods := p_modifiers::jsonb;
  EXCEPTION WHEN others THEN
    RETURN NULL;
  END;
  IF jsonb_typeof(v_mods) <> 'array' THEN
    RETURN NULL;
  END IF;
  FOR v_el IN SELECT e FROM jsonb_array_elements(v_mods) e LOOP
    IF jsonb_typeof(v_el) <> 'object' OR jsonb_typeof(v_el -> 'id') IS DISTINCT FROM 'string' THEN
      RETURN NULL;
    END IF;
    BEGIN
      IF v_el ->> 'type' = 'topping' THEN
        v_portions := (v_el ->> 'qty')::int;
        IF v_portions IS NULL OR v_portions < 1 THEN
          RETURN NULL;
        END IF;
        SELECT coalesce(t.sell_price, 0) INTO v_add FROM public.products t
        WHERE t.id = (v_el ->> 'id')::uuid AND t.store_id = p_store;
        IF NOT FOUND THEN
          RETURN NULL;
        END IF;
        v_toppings := v_toppings + v_add * v_portions;
      ELSE
        SELECT coalesce(m.price_adjust, 0) INTO v_add FROM public.product_modifiers m
        WHERE m.id = (v_el ->> 'id')::uuid AND m.product_id = p_product AND m.store_id = p_store;
        IF NOT FOUND THEN
          RETURN NULL;
        END IF;
        v_unit := v_unit + v_add;
      END IF;
    EXCEPTION WHEN invalid_text_representation OR numeric_value_out_of_range THEN
      RETURN NULL;
    END;
  END LOOP;
  RETURN v_unit + v_toppings / p_quantity;
END $$;
REVOKE EXECUTE ON FUNCTION app.ban_line_catalog_price(uuid, uuid, text, numeric) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app.ban_line_catalog_price(uuid, uuid, text, numeric) TO authenticated;

-- Direct writes (the counter's kitchen send, a re-count of an unsent line): a price more than
-- half a đồng off the catalog's is refused; within it the catalog's exact price is stored, and
-- the subtotal always follows price and quantity. A re-count keeps the line's own price, so a
-- menu edit during service does not block it.
CREATE FUNCTION app.ban_session_items_catalog_price() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_server numeric;
BEGIN
  -- A sent line's price columns are the sent-line guard's to refuse.
  IF app.is_server_write() OR (TG_OP = 'UPDATE' AND OLD.kitchen_status NOT IN ('chua_gui', 'pending')) THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT'
     OR NEW.unit_price IS DISTINCT FROM OLD.unit_price OR NEW.price IS DISTINCT FROM OLD.price
     OR NEW.product_id IS DISTINCT FROM OLD.product_id OR NEW.modifiers_json IS DISTINCT FROM OLD.modifiers_json THEN
    v_server := app.ban_line_catalog_price(NEW.store_id, NEW.product_id, NEW.modifiers_json, NEW.quantity);
    IF v_server IS NULL THEN
      RAISE EXCEPTION 'PRICE_UNKNOWN' USING ERRCODE = '22023';
    END IF;
    IF abs(coalesce(NEW.unit_price, NEW.price, -1) - v_server) > 0.5
       OR (NEW.price IS NOT NULL AND abs(NEW.price - v_server) > 0.5) THEN
      RAISE EXCEPTION 'PRICE_CHANGED' USING ERRCODE = '22023',
        DETAIL = jsonb_build_object('id', NEW.id, 'product_id', NEW.product_id, 'unit_price', v_server)::text;
    END IF;
    NEW.unit_price := v_server;
    IF NEW.price IS NOT NULL THEN
      NEW.price := v_server;
    END IF;
  ELSIF NEW.quantity IS NOT DISTINCT FROM OLD.quantity AND NEW.subtotal IS NOT DISTINCT FROM OLD.subtotal THEN
    RETURN NEW;
  END IF;
  NEW.subtotal := coalesce(NEW.unit_price, NEW.price, 0) * NEW.quantity;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_session_items_catalog_price() TO authenticated;
CREATE TRIGGER ban_session_items_price BEFORE INSERT OR UPDATE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_catalog_price();

CREATE OR REPLACE FUNCTION public.add_ban_session_items_v1(p_store_id uuid, p_session_id uuid, p_idempotency_key text,
                                                p_lines jsonb)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := trim(coalesce(p_idempotency_key, ''));
  v_stored jsonb;
  v_line jsonb;
  v_qty numeric;
  v_price numeric;
  v_id uuid;
  v_merge uuid;
  v_merge_qty numeric;
  v_added timestamptz;
  v_merged uuid;
  v_inserted jsonb := '[]'::jsonb;
  v_merged_ids jsonb := '[]'::jsonb;
  v_data jsonb;
  v_server numeric;
  v_prices jsonb := '[]'::jsonb;
  v_mismatch boolean := false;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không phải thành viên của quán này.');
  END IF;
  IF v_key = '' THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu khóa chống ghi trùng.');
  END IF;
  PERFORM pg_advisory_xact_lock(hashtextextended('ban_add_items' || p_store_id::text || v_key, 0));
  SELECT result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'ban_add_items' AND store_id = p_store_id AND key = v_key;
  IF FOUND THEN
    IF (v_stored #>> '{data,session_id}') IS DISTINCT FROM p_session_id::text THEN
      RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Khóa này đã dùng cho bàn khác.');
    END IF;
    RETURN jsonb_set(v_stored, '{data,is_replay}', 'true'::jsonb);
  END IF;

  PERFORM 1 FROM public.ban_sessions WHERE id = p_session_id AND store_id = p_store_id AND status = 'open' FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_OPEN', 'Bàn này đã đóng hoặc đã thanh toán.');
  END IF;
  IF p_lines IS NULL OR jsonb_typeof(p_lines) <> 'array' OR jsonb_array_length(p_lines) = 0 THEN
    RETURN app_private.fail('EMPTY_LINES', 'Chưa có món để thêm.');
  END IF;

  -- Every line is read before anything is written: a refusal writes nothing.
  FOR v_line IN SELECT e FROM jsonb_array_elements(p_lines) e LOOP
    BEGIN
      v_qty := (v_line ->> 'quantity')::numeric;
      v_price := coalesce((v_line ->> 'unit_price')::numeric, 0);
      v_id := (v_line ->> 'id')::uuid;
      v_merge := (v_line ->> 'merge_into')::uuid;
    EXCEPTION WHEN others THEN
      RETURN app_private.fail('INVALID_LINE', 'Dữ liệu món không hợp lệ.');
    END;
    IF v_qty IS NULL OR v_qty <= 0 THEN
      RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ.');
    END IF;
    IF v_id IS NULL OR v_price < 0 OR jsonb_typeof(v_line -> 'product_id') IS DISTINCT FROM 'string' THEN
      RETURN app_private.fail('INVALID_LINE', 'Dữ liệu món không hợp lệ.');
    END IF;
    v_server := app.ban_line_catalog_price(p_store_id, (v_line ->> 'product_id')::uuid,
                                           nullif(trim(coalesce(v_line ->> 'modifiers_json', '')), ''), v_qty);
    IF v_server IS NULL THEN
      RETURN app_private.fail('PRICE_UNKNOWN', 'Món, tùy chọn hoặc topping không còn trong thực đơn.');
    END IF;
    v_mismatch := v_mismatch OR abs(v_server - v_price) > 0.5;
    v_prices := v_prices || jsonb_build_object('id', v_id, 'product_id', v_line ->> 'product_id',
                                               'unit_price', v_server);
  END LOOP;
  IF v_mismatch THEN
    RETURN app_private.fail('PRICE_CHANGED', 'Giá món đã thay đổi. Vui lòng kiểm tra lại rồi thêm món.')
           || jsonb_build_object('data', jsonb_build_object('prices', v_prices));
  END IF;

  FOR v_line IN SELECT e FROM jsonb_array_elements(p_lines) e LOOP
    v_qty := (v_line ->> 'quantity')::numeric;
    -- The catalog's price, never the device's.
    v_price := app.ban_line_catalog_price(p_store_id, (v_line ->> 'product_id')::uuid,
                                          nullif(trim(coalesce(v_line ->> 'modifiers_json', '')), ''), v_qty);
    v_merge := (v_line ->> 'merge_into')::uuid;
    v_merged := NULL;
    IF v_merge IS NOT NULL THEN
      BEGIN
        v_merge_qty := (v_line ->> 'merge_quantity')::numeric;
      EXCEPTION WHEN others THEN
        v_merge_qty := NULL;
      END;
      UPDATE public.ban_session_items i
      SET quantity = i.quantity + v_qty, subtotal = v_price * (i.quantity + v_qty)
      WHERE i.id = v_merge AND i.session_id = p_session_id AND i.store_id = p_store_id
        AND i.kitchen_status IN ('chua_gui', 'pending') AND i.quantity = v_merge_qty
      RETURNING i.id INTO v_merged;
    END IF;
    IF v_merged IS NOT NULL THEN
      v_merged_ids := v_merged_ids || to_jsonb(v_merged);
    ELSE
      BEGIN
        v_added := (v_line ->> 'added_at')::timestamptz;
      EXCEPTION WHEN others THEN
        v_added := NULL;
      END;
      INSERT INTO public.ban_session_items (id, store_id, session_id, product_id, product_name, unit_price, quantity,
                                            subtotal, note, modifiers_json, added_at, kitchen_status)
      VALUES ((v_line ->> 'id')::uuid, p_store_id, p_session_id, (v_line ->> 'product_id')::uuid,
              v_line ->> 'product_name', v_price, v_qty, v_price * v_qty,
              nullif(trim(coalesce(v_line ->> 'note', '')), ''),
              nullif(trim(coalesce(v_line ->> 'modifiers_json', '')), ''),
              coalesce(v_added, now()), 'chua_gui');
      v_inserted := v_inserted || to_jsonb((v_line ->> 'id')::uuid);
    END IF;
  END LOOP;

  v_data := jsonb_build_object('session_id', p_session_id, 'inserted', v_inserted, 'merged', v_merged_ids,
                               'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, result)
  VALUES ('ban_add_items', p_store_id, v_key, jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;
