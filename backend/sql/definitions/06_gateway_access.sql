-- What the gateway itself may do outside any request role, and the Drive settings it reads for members.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

-- Some functions here name tables and functions of later files.
SET LOCAL check_function_bodies = off;

CREATE OR REPLACE FUNCTION app_gateway.storage_rate_ok(p_address text, p_max int) RETURNS boolean
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.hit_rate('bug_screenshot', p_address, p_max, interval '1 hour')
$$;
GRANT EXECUTE ON FUNCTION app_gateway.storage_rate_ok(text,integer) TO authenticator;

CREATE OR REPLACE FUNCTION app_gateway.storage_get(p_bucket text, p_name text)
RETURNS TABLE (content_type text, cache_control text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT o.content_type, o.cache_control FROM app_private.storage_objects o
  WHERE o.bucket = p_bucket AND o.name = p_name
$$;
GRANT EXECUTE ON FUNCTION app_gateway.storage_get(text,text) TO authenticator;

CREATE OR REPLACE FUNCTION app_gateway.storage_list(p_bucket text, p_folder text)
RETURNS TABLE (name text, id text, owner text, content_type text, size bigint, cache_control text,
               created_at text, updated_at text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT o.name, o.id::text, o.owner::text, o.content_type, o.size, o.cache_control,
         to_char(o.created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
         to_char(o.updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
  FROM app_private.storage_objects o
  WHERE o.bucket = p_bucket AND starts_with(o.name, p_folder)
$$;
GRANT EXECUTE ON FUNCTION app_gateway.storage_list(text,text) TO authenticator;

-- p_store: when given, only objects recorded for that store are removed.
CREATE OR REPLACE FUNCTION app_gateway.storage_remove(p_bucket text, p_names text[], p_store uuid)
RETURNS TABLE (name text, id text, owner text, content_type text, size bigint, cache_control text,
               created_at text, updated_at text)
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  DELETE FROM app_private.storage_objects o
  WHERE o.bucket = p_bucket AND o.name = ANY (p_names) AND (p_store IS NULL OR o.store_id = p_store)
  RETURNING o.name, o.id::text, o.owner::text, o.content_type, o.size, o.cache_control,
            to_char(o.created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
            to_char(o.updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;
GRANT EXECUTE ON FUNCTION app_gateway.storage_remove(text,text[],uuid) TO authenticator;

-- Changes by id, shaped as the "data" of a postgres_changes message, with every column also in
-- its text form so that filters and key look-ups compare PostgreSQL's own rendering.
CREATE OR REPLACE FUNCTION app_gateway.realtime_changes(p_ids bigint[])
RETURNS TABLE (id bigint, tbl text, op text, data text, record text, old_record text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
SELECT c.id, c.tbl, c.op,
  (jsonb_build_object(
     'type', c.op, 'schema', 'public', 'table', c.tbl,
     'commit_timestamp', to_char(c.committed_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"'),
     'columns', COALESCE((
        SELECT jsonb_agg(jsonb_build_object('name', a.attname, 'type', t.typname) ORDER BY a.attnum)
        FROM pg_class k
        JOIN pg_namespace n ON n.oid = k.relnamespace
        JOIN pg_attribute a ON a.attrelid = k.oid
        JOIN pg_type t ON t.oid = a.atttypid
        WHERE n.nspname = 'public' AND k.relname = c.tbl AND a.attnum > 0 AND NOT a.attisdropped),
        '[]'::jsonb),
     'errors', NULL)
   || CASE WHEN c.op <> 'DELETE' THEN jsonb_build_object('record', c.record) ELSE '{}'::jsonb END
   || CASE WHEN c.op <> 'INSERT' THEN jsonb_build_object('old_record', c.old_record) ELSE '{}'::jsonb END
  )::text,
  COALESCE((SELECT jsonb_object_agg(key, value) FROM jsonb_each_text(c.record)), '{}'::jsonb)::text,
  COALESCE((SELECT jsonb_object_agg(key, value) FROM jsonb_each_text(c.old_record)), '{}'::jsonb)::text
FROM app_private.realtime_changes c
WHERE c.id = ANY (p_ids)
$$;
GRANT EXECUTE ON FUNCTION app_gateway.realtime_changes(bigint[]) TO authenticator;

CREATE OR REPLACE FUNCTION app_gateway.realtime_prune() RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  DELETE FROM app_private.realtime_changes WHERE committed_at < now() - interval '10 minutes'
$$;
GRANT EXECUTE ON FUNCTION app_gateway.realtime_prune() TO authenticator;

-- Which (user, store) pairs are still memberships (or ownerships), in the order given.
CREATE OR REPLACE FUNCTION app_gateway.memberships(p_users uuid[], p_stores uuid[])
RETURNS TABLE (ord bigint, is_member boolean)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT t.ord, app_auth.can_use_store(t.u, t.s)
  FROM unnest(p_users, p_stores) WITH ORDINALITY AS t(u, s, ord)
$$;
GRANT EXECUTE ON FUNCTION app_gateway.memberships(uuid[],uuid[]) TO authenticator;

-- With the row hidden an upsert cannot see what it would update, so the owner replaces the key
-- with a plain INSERT: the old row goes first, in the same statement.
CREATE OR REPLACE FUNCTION app.drive_key_replace() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF app.can_write_setting(NEW.store_id, NEW.key) THEN
    DELETE FROM public.app_settings WHERE store_id = NEW.store_id AND key = NEW.key;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS app_settings_drive_key_replace ON public.app_settings;
CREATE TRIGGER app_settings_drive_key_replace BEFORE INSERT ON public.app_settings
  FOR EACH ROW WHEN (NEW.key = 'drive_service_account')
  EXECUTE FUNCTION app.drive_key_replace();

CREATE OR REPLACE FUNCTION app_gateway.drive_settings(p_store uuid, p_user uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE
    WHEN NOT (EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user)
              OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user))
      THEN jsonb_build_object('member', false)
    ELSE jsonb_build_object(
      'member', true,
      'service_account', (SELECT a.value FROM public.app_settings a
                          WHERE a.store_id = p_store AND a.key = 'drive_service_account'),
      'folder_id', (SELECT a.value FROM public.app_settings a
                    WHERE a.store_id = p_store AND a.key = 'drive_folder_id'))
  END
$$;
GRANT EXECUTE ON FUNCTION app_gateway.drive_settings(uuid,uuid) TO authenticator;
