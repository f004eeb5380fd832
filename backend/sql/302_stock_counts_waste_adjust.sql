-- Stock changes made by hand, each one atomic with its ledger row and replayable by the id the
-- device keeps: an adjustment, a waste record and a stock count. Stock may go below 0 (a count
-- or a sale may find less than the books say); it is refused only past the column's limits.
SET LOCAL ROLE backend_owner;

-- The kept answer of (scope, store, key) for the same request, or a refusal for another one
-- under the same key; NULL when the key is new. Takes the key's lock for the transaction.
CREATE FUNCTION app_private.replay_request(p_scope text, p_store uuid, p_key text, p_hash text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_stored record;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtextextended(p_scope || ':' || p_store::text || ':' || p_key, 0));
  SELECT request_hash, result INTO v_stored FROM app_private.idempotency
  WHERE scope = p_scope AND store_id = p_store AND key = p_key;
  IF NOT FOUND THEN
    RETURN NULL;
  END IF;
  IF v_stored.request_hash IS DISTINCT FROM p_hash THEN
    RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Mã thao tác đã dùng cho nội dung khác.');
  END IF;
  RETURN v_stored.result;
END $$;

-- Adjustment ---------------------------------------------------------------------------------

CREATE FUNCTION public.adjust_stock_v1(p_store_id uuid, p_movement_id uuid, p_product_id uuid, p_delta numeric,
                                       p_reason text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_delta numeric := round(p_delta, 3);
  v_reason text := trim(coalesce(p_reason, ''));
  v_hash text := md5(concat_ws('|', p_product_id, p_delta, v_reason));
  v_replay jsonb;
  v_old numeric;
  v_stock numeric;
  v_data jsonb;
BEGIN
  IF NOT app.is_member(p_store_id)
     OR NOT (app.is_manager(p_store_id) OR app.member_has_module('kho') OR app.member_has_module('kho_pro')) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF p_movement_id IS NULL THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu mã điều chỉnh.');
  END IF;
  v_replay := app_private.replay_request('stock_adjust', p_store_id, p_movement_id::text, v_hash);
  IF v_replay IS NOT NULL THEN
    RETURN CASE WHEN v_replay ? 'data' THEN jsonb_set(v_replay, '{data,is_replay}', 'true'::jsonb) ELSE v_replay END;
  END IF;
  IF p_delta IS NULL OR v_delta = 0 THEN
    RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ');
  END IF;
  IF v_reason NOT IN ('adjustment', 'waste', 'damaged', 'transfer') THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do không hợp lệ');
  END IF;
  SELECT stock_qty INTO v_old FROM public.products
  WHERE id = p_product_id AND store_id = p_store_id AND NOT is_deleted
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy sản phẩm');
  END IF;
  IF abs(v_old + v_delta) > 9999999 THEN
    RETURN app_private.fail('STOCK_LIMIT', 'Tồn kho vượt quá 9.999.999');
  END IF;
  INSERT INTO public.stock_movements (id, store_id, product_id, delta, reason, note)
  VALUES (p_movement_id, p_store_id, p_product_id, v_delta, v_reason, NULL);
  UPDATE public.products SET stock_qty = v_old + v_delta, updated_at = app.now_ms()
  WHERE id = p_product_id
  RETURNING stock_qty INTO v_stock;
  v_data := jsonb_build_object('movement_id', p_movement_id, 'new_stock', v_stock, 'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, request_hash, result)
  VALUES ('stock_adjust', p_store_id, p_movement_id::text, v_hash, jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;
REVOKE EXECUTE ON FUNCTION public.adjust_stock_v1(uuid, uuid, uuid, numeric, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.adjust_stock_v1(uuid, uuid, uuid, numeric, text) TO authenticated;

-- Waste --------------------------------------------------------------------------------------

CREATE FUNCTION public.record_stock_waste_v1(p_product_id uuid, p_qty numeric, p_reason text, p_note text,
                                             p_movement_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_store uuid := app.store_id();
  v_reason text := trim(coalesce(p_reason, ''));
  v_note text := nullif(trim(coalesce(p_note, '')), '');
  v_hash text := md5(concat_ws('|', p_product_id, p_qty, v_reason, v_note));
  v_replay jsonb;
  v_take numeric;
  v_old numeric;
  v_stock numeric;
  v_movement uuid := coalesce(p_movement_id, gen_random_uuid());
  v_result jsonb;
BEGIN
  IF v_store IS NULL OR NOT app.can_keep_recipes(v_store) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF p_movement_id IS NOT NULL THEN
    v_replay := app_private.replay_request('stock_waste', v_store, p_movement_id::text, v_hash);
    IF v_replay IS NOT NULL THEN
      RETURN CASE WHEN (v_replay ->> 'success')::boolean THEN v_replay || '{"is_replay": true}'::jsonb
                  ELSE v_replay END;
    END IF;
  END IF;
  IF p_qty IS NULL OR p_qty <= 0 OR p_qty <> round(p_qty, 4) THEN
    RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng không hợp lệ');
  END IF;
  IF v_reason NOT IN ('waste', 'expired', 'damaged', 'spill', 'loss') THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do không hợp lệ');
  END IF;
  SELECT stock_qty INTO v_old FROM public.products
  WHERE id = p_product_id AND store_id = v_store AND NOT is_deleted
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('PRODUCT_NOT_FOUND', 'Không tìm thấy sản phẩm');
  END IF;
  -- Stock and ledger hold three decimals: both take the same rounded quantity.
  v_take := round(p_qty, 3);
  IF v_old - v_take < -9999999 THEN
    RETURN app_private.fail('STOCK_LIMIT', 'Tồn kho vượt quá 9.999.999');
  END IF;
  INSERT INTO public.stock_movements (id, store_id, product_id, delta, reason, note)
  VALUES (v_movement, v_store, p_product_id, -v_take, v_reason, v_note);
  UPDATE public.products SET stock_qty = v_old - v_take, updated_at = app.now_ms()
  WHERE id = p_product_id
  RETURNING stock_qty INTO v_stock;
  v_result := jsonb_build_object('success', true, 'new_stock', v_stock, 'movement_id', v_movement,
                                 'is_replay', false);
  IF p_movement_id IS NOT NULL THEN
    INSERT INTO app_private.idempotency (scope, store_id, key, request_hash, result)
    VALUES ('stock_waste', v_store, p_movement_id::text, v_hash, v_result);
  END IF;
  RETURN v_result;
END $$;
REVOKE EXECUTE ON FUNCTION public.record_stock_waste_v1(uuid, numeric, text, text, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.record_stock_waste_v1(uuid, numeric, text, text, uuid) TO authenticated;

-- Stock counts -------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS public.stock_counts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  status text NOT NULL DEFAULT 'draft' CHECK (status IN ('draft', 'confirmed')),
  note text,
  counted_by uuid,
  confirmed_by uuid,
  confirmed_at timestamptz,
  changed int,
  created_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE public.stock_counts ADD COLUMN IF NOT EXISTS changed int;
ALTER TABLE public.stock_counts ADD COLUMN IF NOT EXISTS confirmed_by uuid;
CREATE INDEX IF NOT EXISTS stock_counts_store_created ON public.stock_counts (store_id, created_at);

CREATE TABLE IF NOT EXISTS public.stock_count_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  count_id uuid NOT NULL REFERENCES public.stock_counts (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  product_id uuid NOT NULL REFERENCES public.products (id) ON DELETE CASCADE,
  system_qty numeric,
  actual_qty numeric NOT NULL,
  UNIQUE (count_id, product_id)
);

-- The counter is the caller; status, confirmer and result are the confirmation's alone.
CREATE FUNCTION app.stock_counts_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    NEW.counted_by := app.uid();
    NEW.status := 'draft';
    NEW.confirmed_by := NULL;
    NEW.confirmed_at := NULL;
    NEW.changed := NULL;
    RETURN NEW;
  END IF;
  IF OLD.status <> 'draft' THEN
    RAISE EXCEPTION 'a confirmed stock count stays as it is' USING ERRCODE = '42501';
  END IF;
  NEW.id := OLD.id;
  NEW.store_id := OLD.store_id;
  NEW.counted_by := OLD.counted_by;
  NEW.status := OLD.status;
  NEW.confirmed_by := OLD.confirmed_by;
  NEW.confirmed_at := OLD.confirmed_at;
  NEW.changed := OLD.changed;
  RETURN NEW;
END $$;
CREATE TRIGGER stock_counts_guard BEFORE INSERT OR UPDATE ON public.stock_counts
  FOR EACH ROW EXECUTE FUNCTION app.stock_counts_guard();

-- Items are written while their count is a draft, in the count's store, for its products.
CREATE FUNCTION app.stock_count_items_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count public.stock_counts;
BEGIN
  SELECT * INTO v_count FROM public.stock_counts
  WHERE id = CASE WHEN TG_OP = 'DELETE' THEN OLD.count_id ELSE NEW.count_id END;
  IF TG_OP <> 'INSERT' AND OLD.count_id IN (SELECT id FROM public.stock_counts WHERE status <> 'draft') THEN
    RAISE EXCEPTION 'the items of a confirmed stock count stay as they are' USING ERRCODE = '42501';
  END IF;
  IF TG_OP = 'DELETE' THEN
    RETURN OLD;
  END IF;
  IF v_count.status IS DISTINCT FROM 'draft' THEN
    RAISE EXCEPTION 'the items of a confirmed stock count stay as they are' USING ERRCODE = '42501';
  END IF;
  IF NEW.store_id IS DISTINCT FROM v_count.store_id
     OR NOT EXISTS (SELECT 1 FROM public.products p WHERE p.id = NEW.product_id AND p.store_id = v_count.store_id) THEN
    RAISE EXCEPTION 'a stock count item belongs to its count''s store' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
CREATE TRIGGER stock_count_items_guard BEFORE INSERT OR UPDATE OR DELETE ON public.stock_count_items
  FOR EACH ROW EXECUTE FUNCTION app.stock_count_items_guard();

ALTER TABLE public.stock_counts ENABLE ROW LEVEL SECURITY;
CREATE POLICY stock_counts_read ON public.stock_counts FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY stock_counts_write ON public.stock_counts FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()));
GRANT SELECT, INSERT, UPDATE ON public.stock_counts TO authenticated;

ALTER TABLE public.stock_count_items ENABLE ROW LEVEL SECURITY;
CREATE POLICY stock_count_items_read ON public.stock_count_items FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY stock_count_items_write ON public.stock_count_items FOR ALL TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.can_keep_recipes()));
GRANT SELECT, INSERT, UPDATE, DELETE ON public.stock_count_items TO authenticated;

-- Sets each counted product's stock to what was counted, against the stock of now (a sale
-- since the snapshot is not added back), once: the count row lock makes a second device wait
-- and then find it confirmed, which answers the stored result.
CREATE FUNCTION public.confirm_stock_count_v1(p_count_id uuid)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_store uuid := app.store_id();
  v_count public.stock_counts;
  v_item record;
  v_changed int := 0;
  v_now timestamptz := now();
BEGIN
  IF v_store IS NULL OR NOT app.is_member(v_store) THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'COUNT_NOT_FOUND');
  END IF;
  SELECT * INTO v_count FROM public.stock_counts WHERE id = p_count_id AND store_id = v_store FOR UPDATE;
  IF NOT FOUND THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'COUNT_NOT_FOUND');
  END IF;
  IF NOT app.can_keep_recipes(v_store) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF v_count.status = 'confirmed' THEN
    RETURN jsonb_build_object('success', true, 'changed', coalesce(v_count.changed, 0), 'already_confirmed', true);
  END IF;
  FOR v_item IN
    SELECT p.id, p.stock_qty, round(i.actual_qty, 3) AS actual
    FROM public.stock_count_items i
    JOIN public.products p ON p.id = i.product_id AND p.store_id = v_store
    WHERE i.count_id = v_count.id
    ORDER BY p.id
    FOR UPDATE OF p
  LOOP
    IF v_item.actual <> v_item.stock_qty AND abs(v_item.actual) <= 9999999 THEN
      UPDATE public.products SET stock_qty = v_item.actual, updated_at = app.now_ms() WHERE id = v_item.id;
      INSERT INTO public.stock_movements (store_id, product_id, delta, reason, note, created_at)
      VALUES (v_store, v_item.id, v_item.actual - v_item.stock_qty, 'stock_count', v_count.note, v_now);
      v_changed := v_changed + 1;
    END IF;
  END LOOP;
  UPDATE public.stock_counts
  SET status = 'confirmed', confirmed_by = app.uid(), confirmed_at = v_now, changed = v_changed
  WHERE id = v_count.id;
  RETURN jsonb_build_object('success', true, 'changed', v_changed, 'already_confirmed', false);
END $$;
REVOKE EXECUTE ON FUNCTION public.confirm_stock_count_v1(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.confirm_stock_count_v1(uuid) TO authenticated;

SELECT app.realtime_publish('public.stock_movements');
