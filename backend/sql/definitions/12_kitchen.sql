-- Kitchen tickets, the kitchen display and counter sends.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

-- Two names for one value: a writer that sends only one of them gets the other filled. A line
-- belongs to its ticket's store, whatever the writer says.
CREATE OR REPLACE FUNCTION app.kitchen_ticket_items_fill() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_store uuid;
BEGIN
  SELECT store_id INTO v_store FROM public.kitchen_tickets WHERE id = NEW.ticket_id;
  IF v_store IS NULL OR v_store <> NEW.store_id THEN
    RAISE EXCEPTION 'ticket line of another store' USING ERRCODE = '42501';
  END IF;
  IF NEW.product_name IS NULL THEN NEW.product_name := NEW.name;
  ELSIF NEW.name IS NULL THEN NEW.name := NEW.product_name; END IF;
  IF NEW.quantity IS NULL THEN NEW.quantity := NEW.qty;
  ELSIF NEW.qty IS NULL THEN NEW.qty := NEW.quantity; END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS kitchen_ticket_items_fill ON public.kitchen_ticket_items;
CREATE TRIGGER kitchen_ticket_items_fill BEFORE INSERT OR UPDATE OF ticket_id, store_id, name, product_name, qty, quantity
  ON public.kitchen_ticket_items FOR EACH ROW EXECUTE FUNCTION app.kitchen_ticket_items_fill();

GRANT SELECT ON public.void_audit_logs TO authenticated;

-- Whoever asks for a cancellation is the caller, not what the device says.
CREATE OR REPLACE FUNCTION app.void_audit_logs_requester() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.requested_by_user_id := app.uid();
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS void_audit_logs_requester ON public.void_audit_logs;
CREATE TRIGGER void_audit_logs_requester BEFORE INSERT ON public.void_audit_logs
  FOR EACH ROW EXECUTE FUNCTION app.void_audit_logs_requester();

DROP POLICY IF EXISTS void_audit_logs_read ON public.void_audit_logs;
CREATE POLICY void_audit_logs_read ON public.void_audit_logs FOR SELECT TO authenticated
  USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

SELECT app.realtime_publish('public.kitchen_ticket_items');

SELECT app.realtime_publish('public.void_audit_logs');

-- A direct write that cancels a ticket or a session line needs manager rights; the server
-- functions that consume an approval write it as the owner role. The kitchen display never
-- cancels, so none of its moves (start, done, reopen, tick, archive) is affected.
CREATE OR REPLACE FUNCTION app.kitchen_huy_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_new text;
  v_old text;
BEGIN
  IF TG_TABLE_NAME = 'kitchen_tickets' THEN
    v_new := NEW.status;
    v_old := CASE WHEN TG_OP = 'UPDATE' THEN OLD.status END;
  ELSE
    v_new := NEW.kitchen_status;
    v_old := CASE WHEN TG_OP = 'UPDATE' THEN OLD.kitchen_status END;
  END IF;
  IF v_new = 'huy' AND v_old IS DISTINCT FROM 'huy'
     AND NOT app.is_server_write() AND NOT coalesce(app.is_manager(), false) THEN
    RAISE EXCEPTION 'cancelling kitchen lines needs a manager' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS kitchen_tickets_huy_guard ON public.kitchen_tickets;
CREATE TRIGGER kitchen_tickets_huy_guard BEFORE INSERT OR UPDATE OF status ON public.kitchen_tickets
  FOR EACH ROW EXECUTE FUNCTION app.kitchen_huy_guard();

DROP TRIGGER IF EXISTS ban_session_items_huy_guard ON public.ban_session_items;
CREATE TRIGGER ban_session_items_huy_guard BEFORE INSERT OR UPDATE OF kitchen_status ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.kitchen_huy_guard();

DROP POLICY IF EXISTS ban_session_items_delete_unsent ON public.ban_session_items;
CREATE POLICY ban_session_items_delete_unsent ON public.ban_session_items AS RESTRICTIVE FOR DELETE TO authenticated
  USING (kitchen_status IN ('chua_gui', 'pending'));

CREATE OR REPLACE FUNCTION public.send_kitchen_ticket_v2(p_session_id uuid, p_store_id uuid, p_table_label text,
                                                         p_zone_label text, p_note text, p_item_ids uuid[])
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_session record;
  v_round int;
  v_ticket uuid;
  v_ids uuid[];
  v_count int;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  SELECT s.id, s.table_id INTO v_session FROM public.ban_sessions s
  WHERE s.id = p_session_id AND s.store_id = p_store_id AND s.status = 'open'
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('SESSION_NOT_OPEN', 'Phiên bàn không còn mở.');
  END IF;
  -- Only this session's unsent lines among the ids, in the order given: a repeat of the same ids
  -- finds none.
  SELECT array_agg(x.id ORDER BY x.ord) INTO v_ids
  FROM (SELECT i.id, min(g.ord) AS ord
        FROM unnest(coalesce(p_item_ids, '{}'::uuid[])) WITH ORDINALITY AS g(id, ord)
        JOIN public.ban_session_items i ON i.id = g.id
        WHERE i.session_id = p_session_id AND i.store_id = p_store_id
          AND (i.kitchen_status IS NULL OR i.kitchen_status IN ('chua_gui', 'pending'))
        GROUP BY i.id) x;
  v_count := coalesce(cardinality(v_ids), 0);
  IF v_count = 0 THEN
    RETURN app_private.fail('NOTHING_TO_SEND', 'Không có món nào chưa gửi bếp.');
  END IF;
  SELECT coalesce(max(t.round), 0) + 1 INTO v_round FROM public.kitchen_tickets t WHERE t.session_id = p_session_id;
  INSERT INTO public.kitchen_tickets (store_id, session_id, table_id, zone_id, table_label, zone_label, note,
                                      status, round, sent_at)
  VALUES (p_store_id, p_session_id, v_session.table_id,
          (SELECT d.zone_id FROM public.ban_dining_tables d WHERE d.id = v_session.table_id),
          p_table_label, p_zone_label, p_note, 'cho', v_round, now())
  RETURNING id INTO v_ticket;
  INSERT INTO public.kitchen_ticket_items (ticket_id, store_id, session_item_id, product_id, product_name, name,
                                           quantity, qty, note, free_note, kitchen_note, modifiers_json,
                                           station_code, done)
  SELECT v_ticket, p_store_id, i.id, i.product_id, i.product_name, i.product_name, i.quantity, trunc(i.quantity),
         NULL, i.note, i.modifiers_json, i.modifiers_json, p.station_code, false
  FROM unnest(v_ids) WITH ORDINALITY AS l(id, ord)
  JOIN public.ban_session_items i ON i.id = l.id
  LEFT JOIN public.products p ON p.id = i.product_id AND p.store_id = p_store_id
  ORDER BY l.ord;
  UPDATE public.ban_session_items SET kitchen_status = 'da_gui' WHERE id = ANY (v_ids);
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'round', v_round, 'ticket_id', v_ticket,
                            'item_count', v_count);
END $$;
GRANT EXECUTE ON FUNCTION send_kitchen_ticket_v2(uuid,uuid,text,text,text,uuid[]) TO authenticated;

CREATE OR REPLACE FUNCTION public.cancel_pos_kitchen_v1(p_store_id uuid, p_session_ids uuid[], p_label text,
                                                        p_reason text, p_approval_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_approver_id uuid;
  v_approver_name text;
  v_sessions uuid[];
  v_tickets int := 0;
  v_lines int := 0;
  v_amount numeric;
  v_details jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  IF p_reason IS NULL OR p_reason NOT IN ('Khách đổi ý', 'Nhân viên nhập nhầm', 'Hết món', 'Khác') THEN
    RETURN app_private.fail('INVALID_REASON', 'Lý do huỷ không hợp lệ.');
  END IF;
  SELECT array_agg(DISTINCT x) INTO v_sessions FROM unnest(coalesce(p_session_ids, '{}'::uuid[])) AS x;
  IF v_sessions IS NULL
     OR EXISTS (SELECT 1 FROM unnest(v_sessions) AS x
                WHERE NOT EXISTS (SELECT 1 FROM public.ban_sessions s WHERE s.id = x AND s.store_id = p_store_id)) THEN
    RETURN app_private.fail('SESSION_NOT_FOUND', 'Không tìm thấy phiên bếp của quán.');
  END IF;
  IF app.is_manager() THEN
    v_approver_id := app.uid();
    v_approver_name := app.member_display_name(p_store_id);
  ELSE
    UPDATE app_private.manager_approvals a SET used_at = now()
    WHERE a.id = p_approval_id AND a.store_id = p_store_id AND a.caller_id = app.uid()
      AND a.used_at IS NULL AND a.expires_at > now()
    RETURNING a.manager_id, a.manager_name INTO v_approver_id, v_approver_name;
    IF v_approver_id IS NULL THEN
      RETURN app_private.fail('APPROVAL_REQUIRED', 'Cần quản lý duyệt.');
    END IF;
  END IF;
  -- What was sent, before it is cancelled: the audit's amount and lines.
  SELECT coalesce(sum(i.quantity * coalesce(i.unit_price, i.price, 0)), 0),
         coalesce(jsonb_agg(jsonb_build_object('product_name', i.product_name, 'quantity', i.quantity,
                                               'subtotal', i.quantity * coalesce(i.unit_price, i.price, 0))
                            ORDER BY i.added_at, i.id), '[]'::jsonb),
         count(*)
  INTO v_amount, v_details, v_lines
  FROM public.ban_session_items i
  WHERE i.session_id = ANY (v_sessions) AND i.kitchen_status NOT IN ('huy', 'chua_gui', 'pending');
  UPDATE public.ban_session_items SET kitchen_status = 'huy'
  WHERE session_id = ANY (v_sessions) AND kitchen_status <> 'huy';
  UPDATE public.kitchen_tickets SET status = 'huy', done_at = now()
  WHERE session_id = ANY (v_sessions) AND status IN ('cho', 'dang_lam');
  GET DIAGNOSTICS v_tickets = ROW_COUNT;
  UPDATE public.kitchen_ticket_items SET done = true
  WHERE ticket_id IN (SELECT t.id FROM public.kitchen_tickets t WHERE t.session_id = ANY (v_sessions)) AND NOT done;
  UPDATE public.ban_sessions SET status = 'cancelled', closed_at = now()
  WHERE id = ANY (v_sessions) AND status = 'open';
  -- A repeat finds nothing left to cancel and writes no second notice.
  IF v_lines > 0 OR v_tickets > 0 THEN
    INSERT INTO public.void_audit_logs (store_id, void_type, reference_id, label, requested_by_user_id,
                                        requested_by_name, approved_by_user_id, approved_by_name, reason, amount,
                                        details_json)
    VALUES (p_store_id, 'void_item', (p_session_ids)[1]::text, coalesce(p_label, '') || ' (Huỷ phiếu bếp)', app.uid(),
            coalesce(app.member_display_name(p_store_id), 'Nhân viên'), v_approver_id,
            coalesce(nullif(v_approver_name, ''), 'Quản lý'), p_reason, v_amount, v_details::text);
  END IF;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', NULL,
                            'data', jsonb_build_object('tickets', v_tickets, 'lines', v_lines));
END $$;
GRANT EXECUTE ON FUNCTION cancel_pos_kitchen_v1(uuid,uuid[],text,text,uuid) TO authenticated;

CREATE OR REPLACE FUNCTION app.kitchen_ticket_huy_final() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION 'KITCHEN_TICKET_CANCELLED' USING ERRCODE = '55000';
END $$;
GRANT EXECUTE ON FUNCTION app.kitchen_ticket_huy_final() TO authenticated;

DROP TRIGGER IF EXISTS kitchen_tickets_huy_final ON public.kitchen_tickets;
CREATE TRIGGER kitchen_tickets_huy_final BEFORE UPDATE OF status ON public.kitchen_tickets
  FOR EACH ROW WHEN (OLD.status = 'huy' AND NEW.status IS DISTINCT FROM 'huy')
  EXECUTE FUNCTION app.kitchen_ticket_huy_final();
