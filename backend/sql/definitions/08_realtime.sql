-- Row changes for the realtime hub.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

-- SECURITY DEFINER: the writer of the row (anon, authenticated) has no rights on app_private.
CREATE OR REPLACE FUNCTION app.realtime_capture() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_id bigint;
BEGIN
  INSERT INTO app_private.realtime_changes (tbl, op, record, old_record)
  VALUES (TG_TABLE_NAME, TG_OP,
          CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) END,
          CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) END)
  RETURNING id INTO v_id;
  PERFORM pg_notify('melvora_realtime', v_id::text);
  RETURN NULL;
END
$$;

-- Publishes a table of schema public: full old rows on UPDATE/DELETE, every row change captured.
-- Later migrations call it for their own tables.
CREATE OR REPLACE FUNCTION app.realtime_publish(p_table regclass) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF (SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
      WHERE c.oid = p_table) <> 'public' THEN
    RAISE EXCEPTION 'only tables of schema public are published: %', p_table;
  END IF;
  EXECUTE format('ALTER TABLE %s REPLICA IDENTITY FULL', p_table);
  EXECUTE format('DROP TRIGGER IF EXISTS realtime_capture ON %s', p_table);
  EXECUTE format('CREATE TRIGGER realtime_capture AFTER INSERT OR UPDATE OR DELETE ON %s '
                 'FOR EACH ROW EXECUTE FUNCTION app.realtime_capture()', p_table);
END
$$;

SELECT app.realtime_publish('public.app_settings');

SELECT app.realtime_publish('public.store_members');

SELECT app.realtime_publish('public.store_roles');

SELECT app.realtime_publish('public.staff_members');

SELECT app.realtime_publish('public.staff_shifts');
