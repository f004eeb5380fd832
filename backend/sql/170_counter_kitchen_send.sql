-- The counter's kitchen send and its withdrawal: the server function that turns a session's unsent
-- lines into a ticket, one-use manager approvals, the cancellation of what a counter cart sent,
-- and the rule that only managers (or server functions) write the cancelled state.
SET LOCAL ROLE backend_owner;

-- One-use manager approvals ---------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS app_private.manager_approvals (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  manager_id uuid NOT NULL,
  manager_name text,
  caller_id uuid NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL DEFAULT now() + interval '120 seconds',
  used_at timestamptz
);
CREATE INDEX IF NOT EXISTS manager_approvals_caller ON app_private.manager_approvals (caller_id, store_id);

CREATE OR REPLACE FUNCTION public.verify_manager_quick_pin_v4(p_store_id uuid, p_pin text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_pin text := app.trim_ws(coalesce(p_pin, ''));
  v_subject text := app.uid()::text || ':' || p_store_id::text;
  v_id uuid;
  v_name text;
  v_approval uuid;
  v_candidate record;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  IF v_pin !~ '^[0-9]{6}$' THEN
    RETURN app_private.fail('INVALID_PIN', 'Mã PIN phải gồm đúng 6 chữ số.');
  END IF;
  IF app.rate_exceeded('pin', v_subject, 5, interval '15 minutes') THEN
    RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
  END IF;
  -- bcrypt runs only on the store's approvers, never across every account.
  FOR v_candidate IN
    SELECT c.user_id, c.quick_pin_hash
    FROM app_private.user_credentials c
    WHERE c.quick_pin_hash IS NOT NULL
      AND c.user_id IN (SELECT s.owner_user_id FROM public.stores s WHERE s.id = p_store_id
                        UNION
                        SELECT m.user_id FROM public.store_members m
                        WHERE m.store_id = p_store_id
                          AND (m.is_owner OR app.canonical_role(m.role) IN ('owner', 'manager')))
    ORDER BY c.user_id
  LOOP
    IF app_private.secret_matches(v_pin, v_candidate.quick_pin_hash) THEN
      v_id := v_candidate.user_id;
      IF app_private.needs_rehash(v_candidate.quick_pin_hash) THEN
        UPDATE app_private.user_credentials SET quick_pin_hash = app_private.hash_secret(v_pin) WHERE user_id = v_id;
      END IF;
      EXIT;
    END IF;
  END LOOP;
  IF v_id IS NULL THEN
    PERFORM app.hit_rate('pin', v_subject, 5, interval '15 minutes');
    RETURN app_private.fail('WRONG_PIN', 'Mã PIN không đúng.');
  END IF;
  SELECT coalesce(nullif(app.trim_ws(sm.name), ''), nullif(app.trim_ws(m.display_name), ''), a.display_name)
  INTO v_name
  FROM public.user_accounts a
  LEFT JOIN public.store_members m ON m.store_id = p_store_id AND m.user_id = a.id
  LEFT JOIN public.staff_members sm ON sm.store_id = p_store_id AND sm.id = a.id
  WHERE a.id = v_id;
  -- The approval the caller may spend once, within two minutes, on a change that needs a manager.
  INSERT INTO app_private.manager_approvals (store_id, manager_id, manager_name, caller_id)
  VALUES (p_store_id, v_id, v_name, app.uid())
  RETURNING id INTO v_approval;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'manager_id', v_id,
                            'manager_name', v_name, 'approval_id', v_approval);
END $$;

-- The cancelled state is a manager's ------------------------------------------------------------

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

-- A failed counter send removes its own lines that never reached the kitchen.
GRANT DELETE ON public.ban_session_items TO authenticated;
DROP POLICY IF EXISTS ban_session_items_delete_unsent ON public.ban_session_items;
CREATE POLICY ban_session_items_delete_unsent ON public.ban_session_items AS RESTRICTIVE FOR DELETE TO authenticated
  USING (kitchen_status IN ('chua_gui', 'pending'));

-- The kitchen send ------------------------------------------------------------------------------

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
                                           quantity, qty, note, kitchen_note, modifiers_json, station_code, done)
  SELECT v_ticket, p_store_id, i.id, i.product_id, i.product_name, i.product_name, i.quantity, i.quantity, i.note,
         i.modifiers_json, i.modifiers_json, p.station_code, false
  FROM unnest(v_ids) WITH ORDINALITY AS l(id, ord)
  JOIN public.ban_session_items i ON i.id = l.id
  LEFT JOIN public.products p ON p.id = i.product_id AND p.store_id = p_store_id
  ORDER BY l.ord;
  UPDATE public.ban_session_items SET kitchen_status = 'da_gui' WHERE id = ANY (v_ids);
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'round', v_round, 'ticket_id', v_ticket,
                            'item_count', v_count);
END $$;

-- Withdrawing what a counter cart sent ----------------------------------------------------------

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

REVOKE EXECUTE ON FUNCTION public.send_kitchen_ticket_v2(uuid, uuid, text, text, text, uuid[]) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION public.cancel_pos_kitchen_v1(uuid, uuid[], text, text, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.send_kitchen_ticket_v2(uuid, uuid, text, text, text, uuid[]),
  public.cancel_pos_kitchen_v1(uuid, uuid[], text, text, uuid) TO authenticated;

-- The floor-plan rows stamp their times with app.now_ms() by default; any member writes the
-- take-away zone and tables, so the default must be callable by them.
GRANT EXECUTE ON FUNCTION app.now_ms() TO authenticated;
