-- The Drive service-account key is a private key: no member token reads it, so it never reaches
-- a device or a realtime subscriber (the hub checks this policy per row). The owner still writes
-- it; the gateway reads it as the database owner for the Drive work it does for members.
SET LOCAL ROLE backend_owner;

DROP POLICY app_settings_read ON public.app_settings;
CREATE POLICY app_settings_read ON public.app_settings FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND key <> 'drive_service_account');

-- With the row hidden an upsert cannot see what it would update, so the owner replaces the key
-- with a plain INSERT: the old row goes first, in the same statement.
CREATE FUNCTION app.drive_key_replace() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF app.can_write_setting(NEW.store_id, NEW.key) THEN
    DELETE FROM public.app_settings WHERE store_id = NEW.store_id AND key = NEW.key;
  END IF;
  RETURN NEW;
END $$;
REVOKE EXECUTE ON FUNCTION app.drive_key_replace() FROM PUBLIC;
CREATE TRIGGER app_settings_drive_key_replace BEFORE INSERT ON public.app_settings
  FOR EACH ROW WHEN (NEW.key = 'drive_service_account')
  EXECUTE FUNCTION app.drive_key_replace();
