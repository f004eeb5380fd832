-- A line the kitchen already has changes count, price, dish or options only through the void and
-- cancel functions, which spend a manager's approval and write both void records. Moves between
-- sessions, the note, the kitchen's status mirrors and the adder's name stay direct writes.
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.ban_session_items_sent_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() OR OLD.kitchen_status IN ('chua_gui', 'pending') THEN
    RETURN NEW;
  END IF;
  IF NEW.quantity IS DISTINCT FROM OLD.quantity
     OR NEW.unit_price IS DISTINCT FROM OLD.unit_price
     OR NEW.price IS DISTINCT FROM OLD.price
     OR NEW.subtotal IS DISTINCT FROM OLD.subtotal
     OR NEW.product_id IS DISTINCT FROM OLD.product_id
     OR NEW.modifiers_json IS DISTINCT FROM OLD.modifiers_json THEN
    RAISE EXCEPTION 'SENT_LINE_NEEDS_APPROVAL' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_session_items_sent_guard() TO authenticated;
CREATE TRIGGER ban_session_items_sent_guard BEFORE UPDATE ON public.ban_session_items
  FOR EACH ROW EXECUTE FUNCTION app.ban_session_items_sent_guard();
