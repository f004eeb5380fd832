-- Storage buckets, objects and their write rules.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

-- Records an upload inside the caller's transaction (the file is written before it commits).
-- Answers {status: created | replaced | exists | forbidden | clash, id}. p_store_guard: an
-- existing object may only be replaced by its own store; p_owner_guard: only by its own writer.
CREATE OR REPLACE FUNCTION app_gateway.storage_put(p_bucket text, p_name text, p_store uuid, p_owner uuid,
                                        p_content_type text, p_size bigint, p_cache_control text,
                                        p_may_replace boolean, p_store_guard boolean,
                                        p_owner_guard boolean)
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
    IF p_owner_guard AND (p_owner IS NULL OR v_existing.owner IS DISTINCT FROM p_owner) THEN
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
GRANT EXECUTE ON FUNCTION app_gateway.storage_put(text,text,uuid,uuid,text,bigint,text,boolean,boolean,boolean) TO authenticator;
