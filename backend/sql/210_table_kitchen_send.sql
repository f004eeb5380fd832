-- A table's kitchen round as the kitchen copy prints it: whole portions in `qty` (a half portion
-- is cooked with the whole one before it), the exact amount in `quantity`, and the line's own note
-- as the ticket line's free note, the same as a direct send writes them.
SET LOCAL ROLE backend_owner;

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
         i.note, i.note, i.modifiers_json, i.modifiers_json, p.station_code, false
  FROM unnest(v_ids) WITH ORDINALITY AS l(id, ord)
  JOIN public.ban_session_items i ON i.id = l.id
  LEFT JOIN public.products p ON p.id = i.product_id AND p.store_id = p_store_id
  ORDER BY l.ord;
  UPDATE public.ban_session_items SET kitchen_status = 'da_gui' WHERE id = ANY (v_ids);
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'round', v_round, 'ticket_id', v_ticket,
                            'item_count', v_count);
END $$;

REVOKE EXECUTE ON FUNCTION public.send_kitchen_ticket_v2(uuid, uuid, text, text, text, uuid[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.send_kitchen_ticket_v2(uuid, uuid, text, text, text, uuid[]) TO authenticated;
