-- Changes to lines the kitchen already has, and the cancellation of a whole table: each is one
-- server call that checks the approver, the session and the lines as the device read them, and
-- then writes the lines, the tickets and both void records together or not at all.
SET LOCAL ROLE backend_owner;

ALTER TABLE public.stock_movements ADD COLUMN IF NOT EXISTS reference_id text;

-- The approver of a change to sent lines: the caller when owner or manager, else the caller's own
-- unused, unexpired approval of this store, spent here. Null when there is none.
CREATE OR REPLACE FUNCTION app.ban_void_approver(p_store_id uuid, p_approval_id uuid, OUT approver_id uuid,
                                                 OUT approver_name text)
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF app.is_manager(p_store_id) THEN
    approver_id := app.uid();
    approver_name := app.member_display_name(p_store_id);
    RETURN;
  END IF;
  UPDATE app_private.manager_approvals a SET used_at = now()
  WHERE a.id = p_approval_id AND a.store_id = p_store_id AND a.caller_id = app.uid()
    AND a.used_at IS NULL AND a.expires_at > now()
  RETURNING a.manager_id, a.manager_name INTO approver_id, approver_name;
END $$;

-- Tickets of these lines left with nothing to make are cancelled, whether their other items were
-- finished or cancelled; a ticket already done or cancelled keeps its state.
CREATE OR REPLACE FUNCTION app.ban_close_emptied_tickets(p_line_ids uuid[]) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  UPDATE public.kitchen_tickets t SET status = 'huy', done_at = now()
  WHERE t.id IN (SELECT k.ticket_id FROM public.kitchen_ticket_items k WHERE k.session_item_id = ANY (p_line_ids))
    AND t.status IN ('cho', 'dang_lam')
    AND NOT EXISTS (SELECT 1 FROM public.kitchen_ticket_items o WHERE o.ticket_id = t.id AND NOT o.done)
$$;

CREATE OR REPLACE FUNCTION public.void_ban_session_lines_v1(p_store_id uuid, p_session_id uuid, p_changes jsonb,
                                                            p_reason text, p_label text,
                                                            p_deduct_as_loss boolean DEFAULT false,
                                                            p_approval_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_table text;
  v_staff text := coalesce(nullif(app.member_display_name(p_store_id), ''), 'Nhân viên');
  v_approver record;
  v_wanted int;
  v_found int;
  v_changes jsonb;
  v_rows jsonb;
  v_cancelled uuid[];
  v_amount numeric;
  v_details jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  IF p_reason IS NULL OR p_reason NOT IN ('Khách đổi ý', 'Nhân viên nhập nhầm', 'Hết món', 'Khác') THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do huỷ không hợp lệ.');
  END IF;
  SELECT coalesce(d.name, '') INTO v_table
  FROM public.ban_sessions s LEFT JOIN public.ban_dining_tables d ON d.id = s.table_id
  WHERE s.id = p_session_id AND s.store_id = p_store_id AND s.status = 'open'
  FOR UPDATE OF s;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bàn không còn mở.');
  END IF;
  IF jsonb_typeof(p_changes) IS DISTINCT FROM 'array' OR jsonb_array_length(p_changes) = 0 THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END IF;

  -- Every change must name a distinct sent line of this session still as the device read it, and
  -- lower it; one that does not stops the whole call before anything is written.
  BEGIN
    SELECT jsonb_agg(jsonb_build_object('id', (c->>'id')::uuid, 'kitchen_status', c->>'kitchen_status',
                                        'quantity', (c->>'quantity')::numeric,
                                        'new_quantity', (c->>'new_quantity')::numeric) ORDER BY g.ord)
    INTO v_changes
    FROM jsonb_array_elements(p_changes) WITH ORDINALITY AS g(c, ord);
  EXCEPTION WHEN invalid_text_representation OR data_exception THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END;
  IF EXISTS (SELECT 1 FROM jsonb_to_recordset(v_changes) AS c(id uuid, quantity numeric, new_quantity numeric)
             WHERE c.id IS NULL OR c.new_quantity IS NULL OR c.quantity IS NULL OR c.new_quantity < 0
                OR c.new_quantity >= c.quantity) THEN
    RETURN app_private.fail('INVALID_QUANTITY', 'Số lượng mới không hợp lệ.');
  END IF;
  SELECT count(*), count(DISTINCT c.id) INTO v_wanted, v_found FROM jsonb_to_recordset(v_changes) AS c(id uuid);
  IF v_found <> v_wanted THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END IF;
  PERFORM 1 FROM public.ban_session_items i
  WHERE i.id IN (SELECT c.id FROM jsonb_to_recordset(v_changes) AS c(id uuid)) ORDER BY i.id FOR UPDATE;
  SELECT count(*) INTO v_found
  FROM jsonb_to_recordset(v_changes) AS c(id uuid, kitchen_status text, quantity numeric)
  JOIN public.ban_session_items i ON i.id = c.id
  WHERE i.session_id = p_session_id AND i.store_id = p_store_id
    AND i.kitchen_status IN ('da_gui', 'dang_lam', 'xong')
    AND i.kitchen_status = c.kitchen_status
    AND i.quantity = c.quantity;
  IF v_found <> v_wanted THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END IF;

  SELECT * INTO v_approver FROM app.ban_void_approver(p_store_id, p_approval_id);
  IF v_approver.approver_id IS NULL THEN
    RETURN app_private.fail('APPROVAL_REQUIRED', 'Cần quản lý duyệt.');
  END IF;

  -- The rows as they stand, in the order given: the records' figures.
  SELECT jsonb_agg(jsonb_build_object('id', i.id, 'product_name', i.product_name, 'old_qty', i.quantity,
                                      'new_qty', c.new_quantity, 'unit_price', coalesce(i.unit_price, i.price, 0))
                   ORDER BY c.ord)
  INTO v_rows
  FROM (SELECT (g.r->>'id')::uuid AS id, (g.r->>'new_quantity')::numeric AS new_quantity, g.ord
        FROM jsonb_array_elements(v_changes) WITH ORDINALITY AS g(r, ord)) c
  JOIN public.ban_session_items i ON i.id = c.id;
  SELECT array_agg(c.id) INTO v_cancelled FROM jsonb_to_recordset(v_rows) AS c(id uuid, new_qty numeric) WHERE c.new_qty = 0;

  UPDATE public.ban_session_items i SET quantity = c.new_qty, subtotal = c.unit_price * c.new_qty
  FROM jsonb_to_recordset(v_rows) AS c(id uuid, new_qty numeric, unit_price numeric)
  WHERE i.id = c.id AND c.new_qty > 0;
  UPDATE public.kitchen_ticket_items k SET quantity = c.new_qty, qty = c.new_qty
  FROM jsonb_to_recordset(v_rows) AS c(id uuid, new_qty numeric)
  WHERE k.session_item_id = c.id AND c.new_qty > 0;
  IF v_cancelled IS NOT NULL THEN
    UPDATE public.ban_session_items SET kitchen_status = 'huy' WHERE id = ANY (v_cancelled);
    UPDATE public.kitchen_ticket_items SET done = true WHERE session_item_id = ANY (v_cancelled) AND NOT done;
    PERFORM app.ban_close_emptied_tickets(v_cancelled);
  END IF;

  SELECT sum(c.unit_price * (c.old_qty - c.new_qty)),
         jsonb_agg(jsonb_build_object('product_name', c.product_name, 'quantity', c.old_qty - c.new_qty,
                                      'subtotal', c.unit_price * (c.old_qty - c.new_qty),
                                      'deducted_as_loss', coalesce(p_deduct_as_loss, false)) ORDER BY c.ord)
  INTO v_amount, v_details
  FROM (SELECT g.r->>'product_name' AS product_name, (g.r->>'old_qty')::numeric AS old_qty,
               (g.r->>'new_qty')::numeric AS new_qty, (g.r->>'unit_price')::numeric AS unit_price, g.ord
        FROM jsonb_array_elements(v_rows) WITH ORDINALITY AS g(r, ord)) c;
  INSERT INTO public.ban_session_void_logs (store_id, session_id, table_label, product_name, action, old_qty, new_qty,
                                            reason, staff_name)
  SELECT p_store_id, p_session_id, v_table, c.product_name, CASE WHEN c.new_qty = 0 THEN 'cancel' ELSE 'reduce_qty' END,
         c.old_qty, c.new_qty, p_reason, v_staff
  FROM (SELECT g.r->>'product_name' AS product_name, (g.r->>'old_qty')::numeric AS old_qty,
               (g.r->>'new_qty')::numeric AS new_qty, g.ord
        FROM jsonb_array_elements(v_rows) WITH ORDINALITY AS g(r, ord)) c
  ORDER BY c.ord;
  INSERT INTO public.void_audit_logs (store_id, void_type, reference_id, label, requested_by_user_id, requested_by_name,
                                      approved_by_user_id, approved_by_name, reason, amount, details_json)
  VALUES (p_store_id, 'void_item', (p_changes->0->>'id'), coalesce(p_label, ''), app.uid(), v_staff,
          v_approver.approver_id, coalesce(nullif(v_approver.approver_name, ''), 'Quản lý'), p_reason, v_amount,
          v_details::text);
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', NULL,
                            'data', jsonb_build_object('lines', v_wanted, 'amount', v_amount,
                                                       'approved_by_name', coalesce(nullif(v_approver.approver_name, ''), 'Quản lý')));
END $$;

CREATE OR REPLACE FUNCTION public.cancel_ban_session_v1(p_store_id uuid, p_session_id uuid, p_line_ids uuid[],
                                                        p_reason text, p_label text, p_approval_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_table text;
  v_approver record;
  v_approver_name text;
  v_amount numeric;
  v_details jsonb;
  v_lines int;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  IF app.trim_ws(coalesce(p_reason, '')) = '' THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do huỷ không hợp lệ.');
  END IF;
  SELECT coalesce(d.name, '') INTO v_table
  FROM public.ban_sessions s LEFT JOIN public.ban_dining_tables d ON d.id = s.table_id
  WHERE s.id = p_session_id AND s.store_id = p_store_id AND s.status = 'open'
  FOR UPDATE OF s;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bàn không còn mở.');
  END IF;
  -- The device lists what it shows; a line added or cancelled elsewhere meanwhile stops the call.
  PERFORM 1 FROM public.ban_session_items i WHERE i.session_id = p_session_id ORDER BY i.id FOR UPDATE;
  IF EXISTS (SELECT x FROM unnest(coalesce(p_line_ids, '{}'::uuid[])) AS x
             EXCEPT
             SELECT i.id FROM public.ban_session_items i
             WHERE i.session_id = p_session_id AND i.store_id = p_store_id AND i.kitchen_status <> 'huy')
     OR EXISTS (SELECT i.id FROM public.ban_session_items i
                WHERE i.session_id = p_session_id AND i.store_id = p_store_id AND i.kitchen_status <> 'huy'
                EXCEPT
                SELECT x FROM unnest(coalesce(p_line_ids, '{}'::uuid[])) AS x) THEN
    RETURN app_private.fail('LINE_CHANGED', 'Món vừa đổi trạng thái.');
  END IF;

  SELECT * INTO v_approver FROM app.ban_void_approver(p_store_id, p_approval_id);
  IF v_approver.approver_id IS NULL THEN
    RETURN app_private.fail('APPROVAL_REQUIRED', 'Cần quản lý duyệt.');
  END IF;
  v_approver_name := coalesce(nullif(v_approver.approver_name, ''), 'Quản lý');

  SELECT coalesce(sum(i.quantity * coalesce(i.unit_price, i.price, 0)), 0),
         coalesce(jsonb_agg(jsonb_build_object('product_name', i.product_name, 'quantity', i.quantity,
                                               'subtotal', i.quantity * coalesce(i.unit_price, i.price, 0))
                            ORDER BY i.added_at, i.id), '[]'::jsonb),
         count(*)
  INTO v_amount, v_details, v_lines
  FROM public.ban_session_items i
  WHERE i.session_id = p_session_id AND i.kitchen_status <> 'huy';
  INSERT INTO public.void_audit_logs (store_id, void_type, reference_id, label, requested_by_user_id, requested_by_name,
                                      approved_by_user_id, approved_by_name, reason, amount, details_json)
  VALUES (p_store_id, 'cancel_table', p_session_id::text, coalesce(p_label, v_table), app.uid(),
          coalesce(nullif(app.member_display_name(p_store_id), ''), 'Nhân viên'), v_approver.approver_id,
          v_approver_name, p_reason, v_amount, v_details::text);
  INSERT INTO public.ban_session_void_logs (store_id, session_id, table_label, product_name, action, old_qty, new_qty,
                                            reason, staff_name)
  SELECT p_store_id, p_session_id, coalesce(p_label, v_table), i.product_name, 'cancel', i.quantity, 0,
         'Huỷ bàn: ' || p_reason, v_approver_name
  FROM public.ban_session_items i
  WHERE i.session_id = p_session_id AND i.kitchen_status IN ('da_gui', 'dang_lam', 'xong')
  ORDER BY i.added_at, i.id;
  UPDATE public.ban_session_items SET kitchen_status = 'huy' WHERE session_id = p_session_id AND kitchen_status <> 'huy';
  UPDATE public.kitchen_tickets SET status = 'huy', done_at = now()
  WHERE session_id = p_session_id AND status IN ('cho', 'dang_lam');
  UPDATE public.ban_sessions SET status = 'cancelled', closed_at = now() WHERE id = p_session_id;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', NULL,
                            'data', jsonb_build_object('lines', v_lines, 'amount', v_amount,
                                                       'approved_by_name', v_approver_name));
END $$;

REVOKE EXECUTE ON FUNCTION app.ban_void_approver(uuid, uuid), app.ban_close_emptied_tickets(uuid[]) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION public.void_ban_session_lines_v1(uuid, uuid, jsonb, text, text, boolean, uuid),
  public.cancel_ban_session_v1(uuid, uuid, uuid[], text, text, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.void_ban_session_lines_v1(uuid, uuid, jsonb, text, text, boolean, uuid),
  public.cancel_ban_session_v1(uuid, uuid, uuid[], text, text, uuid) TO authenticated;
