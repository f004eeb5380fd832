-- What the kitchen has stays as it was sent. A line reaches the kitchen, and leaves its unsent
-- state, only through the kitchen-send functions, and never comes back to unsent, so a sent line
-- is lowered or removed only by the void and cancel functions with their approval and records.
-- Once sent, or once its session is settled, a line keeps the dish name the server billed.
-- Tickets are made and removed by those functions only; the kitchen moves a ticket's state and
-- times and ticks its lines, and the floor writes the line notes.
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.ban_session_items_stay_sent() RETURNS trigger
LANGUAGE plpgsql AS $$
DECLARE
  v_was_sent boolean;
  v_is_sent boolean := NEW.kitchen_status NOT IN ('chua_gui', 'pending');
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF v_is_sent AND NEW.kitchen_status <> 'huy' THEN
      RAISE EXCEPTION 'SENT_LINE_BY_SEND_ONLY: a line reaches the kitchen only through its send' USING ERRCODE = '42501';
    END IF;
    RETURN NEW;
  END IF;
  v_was_sent := OLD.kitchen_status NOT IN ('chua_gui', 'pending');
  IF v_was_sent AND NOT v_is_sent THEN
    RAISE EXCEPTION 'SENT_LINE_STAYS_SENT: a sent line never goes back to unsent' USING ERRCODE = '42501';
  END IF;
  -- A cancellation is no send: a manager cancels an unsent line directly.
  IF v_is_sent AND NOT v_was_sent AND NEW.kitchen_status <> 'huy' THEN
    RAISE EXCEPTION 'SENT_LINE_BY_SEND_ONLY: a line reaches the kitchen only through its send' USING ERRCODE = '42501';
  END IF;
  IF NEW.product_name IS DISTINCT FROM OLD.product_name
     AND (v_was_sent OR NOT EXISTS (SELECT 1 FROM public.ban_sessions s
                                     WHERE s.id = OLD.session_id AND s.status = 'open')) THEN
    RAISE EXCEPTION 'SENT_LINE_NEEDS_APPROVAL' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_session_items_stay_sent() TO authenticated;
CREATE TRIGGER ban_session_items_stay_sent BEFORE INSERT OR UPDATE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_stay_sent();

-- Kitchen tickets and their lines: no direct insert or delete, updates of the kitchen's columns.
DROP POLICY kitchen_tickets_write ON public.kitchen_tickets;
DROP POLICY kitchen_ticket_items_write ON public.kitchen_ticket_items;
REVOKE INSERT, DELETE ON public.kitchen_tickets, public.kitchen_ticket_items FROM authenticated;
CREATE POLICY kitchen_tickets_update ON public.kitchen_tickets FOR UPDATE TO authenticated
  USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
  WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));
CREATE POLICY kitchen_ticket_items_update ON public.kitchen_ticket_items FOR UPDATE TO authenticated
  USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
  WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

-- The kitchen's own columns; a line's modifiers may be filled once from its note, when the send
-- kept them there alone.
CREATE FUNCTION app.kitchen_tickets_kitchen_columns() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_TABLE_NAME = 'kitchen_tickets' THEN
    IF (to_jsonb(NEW) - ARRAY['status', 'started_at', 'done_at'])
       IS DISTINCT FROM (to_jsonb(OLD) - ARRAY['status', 'started_at', 'done_at']) THEN
      RAISE EXCEPTION 'KITCHEN_TICKET_AS_SENT: a ticket keeps what was sent' USING ERRCODE = '42501';
    END IF;
  ELSIF (to_jsonb(NEW) - ARRAY['done', 'kitchen_note', 'free_note', 'modifiers_json'])
        IS DISTINCT FROM (to_jsonb(OLD) - ARRAY['done', 'kitchen_note', 'free_note', 'modifiers_json'])
        OR (NEW.modifiers_json IS DISTINCT FROM OLD.modifiers_json
            AND (coalesce(btrim(OLD.modifiers_json), '') <> '' OR NEW.modifiers_json IS DISTINCT FROM OLD.kitchen_note)) THEN
    RAISE EXCEPTION 'KITCHEN_TICKET_AS_SENT: a ticket keeps what was sent' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.kitchen_tickets_kitchen_columns() TO authenticated;
CREATE TRIGGER kitchen_tickets_kitchen_columns BEFORE UPDATE ON public.kitchen_tickets
  FOR EACH ROW EXECUTE FUNCTION app.kitchen_tickets_kitchen_columns();
CREATE TRIGGER kitchen_ticket_items_kitchen_columns BEFORE UPDATE ON public.kitchen_ticket_items
  FOR EACH ROW EXECUTE FUNCTION app.kitchen_tickets_kitchen_columns();
