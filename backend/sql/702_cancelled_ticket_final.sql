-- A cancelled kitchen ticket is final: no write, direct or by a server function, moves it back
-- to another state, so a late "Xong" or reopen from a board cannot revive it.
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.kitchen_ticket_huy_final() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  RAISE EXCEPTION 'KITCHEN_TICKET_CANCELLED' USING ERRCODE = '55000';
END $$;
GRANT EXECUTE ON FUNCTION app.kitchen_ticket_huy_final() TO authenticated;
CREATE TRIGGER kitchen_tickets_huy_final BEFORE UPDATE OF status ON public.kitchen_tickets
  FOR EACH ROW WHEN (OLD.status = 'huy' AND NEW.status IS DISTINCT FROM 'huy')
  EXECUTE FUNCTION app.kitchen_ticket_huy_final();
