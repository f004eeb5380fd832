-- What the gateway itself (the authenticator login, outside any request role) may do to the
-- private tables of storage and realtime: these functions only, never the tables.
CREATE SCHEMA app_gateway AUTHORIZATION backend_owner;
REVOKE ALL ON SCHEMA app_gateway FROM PUBLIC;

SET LOCAL ROLE backend_owner;
-- The storage and realtime tables come from later migrations (050, 060): the bodies are checked
-- when first called, not here.
SET LOCAL check_function_bodies = off;

-- Storage ----------------------------------------------------------------------------------

CREATE FUNCTION app_gateway.storage_rate_ok(p_address text, p_max int) RETURNS boolean
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.hit_rate('bug_screenshot', p_address, p_max, interval '1 hour')
$$;

CREATE FUNCTION app_gateway.storage_get(p_bucket text, p_name text)
RETURNS TABLE (content_type text, cache_control text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT o.content_type, o.cache_control FROM app_private.storage_objects o
  WHERE o.bucket = p_bucket AND o.name = p_name
$$;

-- Records an upload inside the caller's transaction (the file is written before it commits).
-- Answers {status: created | replaced | exists | forbidden | clash, id}. p_store_guard: an
-- existing object may only be replaced by its own store.
CREATE FUNCTION app_gateway.storage_put(p_bucket text, p_name text, p_store uuid, p_owner uuid,
                                        p_content_type text, p_size bigint, p_cache_control text,
                                        p_may_replace boolean, p_store_guard boolean)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_existing app_private.storage_objects;
  v_id uuid;
  v_segs text[] := string_to_array(p_name, '/');
  v_parents text[] := '{}';
BEGIN
  SELECT * INTO v_existing FROM app_private.storage_objects
  WHERE bucket = p_bucket AND name = p_name FOR UPDATE;
  IF FOUND THEN
    IF NOT p_may_replace THEN
      RETURN jsonb_build_object('status', 'exists');
    END IF;
    IF p_store_guard AND v_existing.store_id IS DISTINCT FROM p_store THEN
      RETURN jsonb_build_object('status', 'forbidden');
    END IF;
    UPDATE app_private.storage_objects
    SET content_type = p_content_type, size = p_size, owner = p_owner, cache_control = p_cache_control,
        updated_at = now()
    WHERE bucket = p_bucket AND name = p_name
    RETURNING id INTO v_id;
    RETURN jsonb_build_object('status', 'replaced', 'id', v_id);
  END IF;
  -- A file and a folder of one name cannot both live on disk.
  FOR i IN 1 .. coalesce(array_length(v_segs, 1), 0) - 1 LOOP
    v_parents := v_parents || array_to_string(v_segs[1:i], '/');
  END LOOP;
  IF EXISTS (SELECT 1 FROM app_private.storage_objects
             WHERE bucket = p_bucket AND (name = ANY (v_parents) OR starts_with(name, p_name || '/'))) THEN
    RETURN jsonb_build_object('status', 'clash');
  END IF;
  INSERT INTO app_private.storage_objects (bucket, name, store_id, owner, content_type, size, cache_control)
  VALUES (p_bucket, p_name, p_store, p_owner, p_content_type, p_size, p_cache_control)
  ON CONFLICT DO NOTHING RETURNING id INTO v_id;
  IF v_id IS NULL THEN
    RETURN jsonb_build_object('status', 'exists');
  END IF;
  RETURN jsonb_build_object('status', 'created', 'id', v_id);
END $$;

CREATE FUNCTION app_gateway.storage_list(p_bucket text, p_folder text)
RETURNS TABLE (name text, id text, owner text, content_type text, size bigint, cache_control text,
               created_at text, updated_at text)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT o.name, o.id::text, o.owner::text, o.content_type, o.size, o.cache_control,
         to_char(o.created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
         to_char(o.updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
  FROM app_private.storage_objects o
  WHERE o.bucket = p_bucket AND starts_with(o.name, p_folder)
$$;

-- p_store: when given, only objects recorded for that store are removed.
CREATE FUNCTION app_gateway.storage_remove(p_bucket text, p_names text[], p_store uuid)
RETURNS TABLE (name text, id text, owner text, content_type text, size bigint, cache_control text,
               created_at text, updated_at text)
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  DELETE FROM app_private.storage_objects o
  WHERE o.bucket = p_bucket AND o.name = ANY (p_names) AND (p_store IS NULL OR o.store_id = p_store)
  RETURNING o.name, o.id::text, o.owner::text, o.content_type, o.size, o.cache_control,
            to_char(o.created_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
            to_char(o.updated_at AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"')
$$;

-- Realtime ---------------------------------------------------------------------------------

-- Changes by id, shaped as the "data" of a postgres_changes message, with every column also in
-- its text form so that filters and key look-ups compare PostgreSQL's own rendering.
CREATE FUNCTION app_gateway.realtime_changes(p_ids bigint[])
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

CREATE FUNCTION app_gateway.realtime_prune() RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  DELETE FROM app_private.realtime_changes WHERE committed_at < now() - interval '10 minutes'
$$;

-- Which (user, store) pairs are still memberships (or ownerships), in the order given.
CREATE FUNCTION app_gateway.memberships(p_users uuid[], p_stores uuid[])
RETURNS TABLE (ord bigint, is_member boolean)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT t.ord, app_auth.can_use_store(t.u, t.s)
  FROM unnest(p_users, p_stores) WITH ORDINALITY AS t(u, s, ord)
$$;

GRANT USAGE ON SCHEMA app_gateway TO authenticator;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA app_gateway TO authenticator;
