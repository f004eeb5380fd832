-- The cash book.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

-- A device's insert: only a manual row of its own store, written by a manager or a member with
-- the cash-book module, dated now. Server functions (owner role) pass untouched.
CREATE OR REPLACE FUNCTION app.finance_records_device_insert() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.is_auto OR NEW.reference_id IS NOT NULL OR NEW.checkout_reference_id IS NOT NULL THEN
    RAISE EXCEPTION 'FINANCE_AUTO_DENIED: automatic cash-book rows are written by the server only'
      USING ERRCODE = '42501';
  END IF;
  IF NOT (app.is_manager() OR app.member_has_module('finance')) THEN
    RAISE EXCEPTION 'FINANCE_MANUAL_DENIED: no cash-book right for manual entries'
      USING ERRCODE = '42501';
  END IF;
  IF NEW.amount IS NULL OR NEW.amount <= 0 OR NEW.amount <> trunc(NEW.amount) THEN
    RAISE EXCEPTION 'FINANCE_INVALID_AMOUNT: a manual amount is a whole number of đồng above 0'
      USING ERRCODE = '23514';
  END IF;
  IF NEW.fund_type IS NULL OR NEW.fund_type NOT IN ('cash', 'bank') THEN
    RAISE EXCEPTION 'FINANCE_INVALID_FUND: a manual row is booked in cash or bank'
      USING ERRCODE = '23514';
  END IF;
  IF NEW.category_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.finance_categories c WHERE c.id = NEW.category_id AND c.store_id = NEW.store_id) THEN
    RAISE EXCEPTION 'FINANCE_INVALID_CATEGORY: the category is not one of the store''s'
      USING ERRCODE = '23514';
  END IF;
  -- The sales category is the server's sales alone; a manual income never poses as one.
  IF NEW.type = 'income' AND EXISTS (
       SELECT 1 FROM public.finance_categories c
       WHERE c.id = NEW.category_id AND (c.is_system OR c.name = 'Doanh thu bán hàng')) THEN
    RAISE EXCEPTION 'FINANCE_INVALID_CATEGORY: a manual income takes no system or sales category'
      USING ERRCODE = '23514';
  END IF;
  NEW.created_by := app.uid();
  -- Dated on arrival, whatever the device sends: a past or future day is out of a device's reach.
  NEW.recorded_at := now();
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.finance_records_device_insert() TO authenticated;

DROP TRIGGER IF EXISTS finance_records_device_insert ON public.finance_records;
CREATE TRIGGER finance_records_device_insert BEFORE INSERT ON public.finance_records
  FOR EACH ROW EXECUTE FUNCTION app.finance_records_device_insert();

DROP POLICY IF EXISTS finance_records_manual_insert ON public.finance_records;
CREATE POLICY finance_records_manual_insert ON public.finance_records FOR INSERT TO authenticated
  WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND NOT is_auto);

SELECT app.realtime_publish('public.finance_records');

CREATE OR REPLACE FUNCTION public.delete_manual_finance_record_v1(p_store_id uuid, p_record_id uuid, p_reason text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_reason text := app.trim_ws(coalesce(p_reason, ''));
  v_row public.finance_records;
BEGIN
  IF NOT app.is_member(p_store_id) OR NOT app.is_manager() THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'PERMISSION_DENIED',
                              'message', 'Chỉ Chủ quán hoặc Quản lý được xoá giao dịch.');
  END IF;
  IF char_length(v_reason) < 3 OR char_length(v_reason) > 300 THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'INVALID_REASON',
                              'message', 'Lý do xoá cần từ 3 đến 300 ký tự.');
  END IF;
  -- Two deletions of one row meet here: the second waits, then finds the audit row.
  PERFORM pg_advisory_xact_lock(hashtextextended('finance_delete' || p_store_id::text || p_record_id::text, 0));
  SELECT * INTO v_row FROM public.finance_records WHERE id = p_record_id AND store_id = p_store_id FOR UPDATE;
  IF NOT FOUND THEN
    IF EXISTS (SELECT 1 FROM app_private.finance_record_deletions
               WHERE record_id = p_record_id AND store_id = p_store_id) THEN
      RETURN jsonb_build_object('success', true, 'data', jsonb_build_object('already_deleted', true));
    END IF;
    RETURN jsonb_build_object('success', false, 'error_code', 'NOT_FOUND', 'message', 'Không tìm thấy giao dịch.');
  END IF;
  IF v_row.is_auto THEN
    RETURN jsonb_build_object('success', false, 'error_code', 'AUTO_RECORD',
                              'message', 'Giao dịch tự động không xoá được.');
  END IF;
  INSERT INTO app_private.finance_record_deletions (record_id, store_id, "row", reason, deleted_by, deleted_at)
  VALUES (v_row.id, v_row.store_id, to_jsonb(v_row), v_reason, app.uid(), now());
  DELETE FROM public.finance_records WHERE id = v_row.id;
  RETURN jsonb_build_object('success', true, 'data', jsonb_build_object('already_deleted', false));
END $$;
GRANT EXECUTE ON FUNCTION delete_manual_finance_record_v1(uuid,uuid,text) TO authenticated;
