-- Taking over the print server is a right, not just membership: a heartbeat (same device and
-- claim token) stays open to every member, while a claim, transfer, recovery or release needs
-- "printer.manage_server" unless no owner is live by the server's clock, so a device still
-- restores a missing or silent owner.
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.print_server_owner_live(p_value text) RETURNS boolean
LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN now() - ((p_value::json ->> 'last_seen_at')::timestamptz) <= interval '45 seconds';
EXCEPTION WHEN others THEN
  RETURN false;
END $$;

CREATE FUNCTION app.print_server_owner_same(p_old text, p_new text) RETURNS boolean
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN (p_old::json ->> 'device_id') IS NOT DISTINCT FROM (p_new::json ->> 'device_id')
     AND (p_old::json ->> 'claim_token') IS NOT DISTINCT FROM (p_new::json ->> 'claim_token');
EXCEPTION WHEN others THEN
  RETURN false;
END $$;

CREATE FUNCTION app.print_server_owner_takeover() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
  END IF;
  IF TG_OP = 'UPDATE' AND app.print_server_owner_same(OLD.value, NEW.value) THEN
    RETURN NEW;
  END IF;
  IF app.print_server_owner_live(OLD.value) AND NOT app.member_can('printer.manage_server') THEN
    RAISE EXCEPTION 'PRINT_SERVER_RIGHT_REQUIRED' USING ERRCODE = '42501';
  END IF;
  RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
END $$;
CREATE TRIGGER app_settings_print_server_takeover BEFORE UPDATE OR DELETE ON public.app_settings
  FOR EACH ROW WHEN (OLD.key = 'mv_print_server_owner_v1')
  EXECUTE FUNCTION app.print_server_owner_takeover();
GRANT EXECUTE ON FUNCTION app.print_server_owner_live(text), app.print_server_owner_same(text, text),
  app.print_server_owner_takeover() TO authenticated;
