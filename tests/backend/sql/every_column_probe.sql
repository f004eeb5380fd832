-- Tries every column of every table a signed-in member may write, as one person of the store:
-- seeded rows of the store, each changed, inserted and deleted directly, one attempt at a time.
-- An attempt runs as the person's token and is rolled back; it "goes through" when the value
-- read back past every rule is the one written. Loaded by the superuser of a test database.
CREATE SCHEMA probe;

-- The people of the store under test, the first of them the owner.
CREATE TABLE probe.people (n int PRIMARY KEY, name text NOT NULL, user_id uuid NOT NULL);
-- One seeded row per table and person, by its key.
CREATE TABLE probe.seeded (tbl regclass, n int, key jsonb, PRIMARY KEY (tbl, n));
CREATE TABLE probe.unseeded (tbl regclass PRIMARY KEY, error text);

-- The tables a member's token may write, directly or through some of their columns.
CREATE VIEW probe.tables AS
SELECT c.oid::regclass AS tbl
FROM pg_class c JOIN pg_namespace ns ON ns.oid = c.relnamespace
WHERE ns.nspname = 'public' AND c.relkind IN ('r', 'p')
  AND (has_table_privilege('authenticated', c.oid, 'INSERT') OR has_table_privilege('authenticated', c.oid, 'DELETE')
       OR has_any_column_privilege('authenticated', c.oid, 'INSERT')
       OR has_any_column_privilege('authenticated', c.oid, 'UPDATE'));

CREATE VIEW probe.columns AS
SELECT t.tbl, a.attname::text AS col, format_type(a.atttypid, a.atttypmod) AS typ, a.attnotnull AS notnull,
       a.atthasdef AS hasdef, a.attidentity <> '' OR a.attgenerated <> '' AS generated,
       (SELECT f.confrelid::regclass FROM pg_constraint f
         WHERE f.conrelid = t.tbl AND f.contype = 'f' AND f.conkey = ARRAY[a.attnum]
         ORDER BY f.conname LIMIT 1) AS refs,
       (SELECT (SELECT array_agg(m[1]) FROM regexp_matches(pg_get_constraintdef(k.oid), '''([^'']*)''', 'g') m)
          FROM pg_constraint k
         WHERE k.conrelid = t.tbl AND k.contype = 'c' AND k.conkey = ARRAY[a.attnum]
           AND pg_get_constraintdef(k.oid) ~ '(= ANY|IN \()'
         ORDER BY k.conname LIMIT 1) AS states
FROM probe.tables t JOIN pg_attribute a ON a.attrelid = t.tbl AND a.attnum > 0 AND NOT a.attisdropped;

-- The key columns of a table: its primary key, else every column.
CREATE FUNCTION probe.key_columns(p_tbl regclass) RETURNS text[]
LANGUAGE sql STABLE AS $$
  SELECT coalesce(
    (SELECT array_agg(a.attname::text ORDER BY a.attnum) FROM pg_index i
       JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY (i.indkey)
      WHERE i.indrelid = p_tbl AND i.indisprimary),
    (SELECT array_agg(a.attname::text ORDER BY a.attnum) FROM pg_attribute a
      WHERE a.attrelid = p_tbl AND a.attnum > 0 AND NOT a.attisdropped))
$$;

-- The row of a key, as `probe_row`: every key column holds its value as JSON.
CREATE FUNCTION probe.where_key(p_tbl regclass, p_key jsonb) RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT string_agg(format('to_jsonb(probe_row.*) -> %L = %L::jsonb', k, coalesce(p_key -> k, 'null'::jsonb)), ' AND ')
  FROM unnest(probe.key_columns(p_tbl)) k
$$;

-- A value as its column would hold it, in JSON.
CREATE FUNCTION probe.json_of(p_value text, p_typ text) RETURNS jsonb
LANGUAGE plpgsql AS $$
DECLARE
  v jsonb;
BEGIN
  EXECUTE format('SELECT to_jsonb(%L::%s)', p_value, p_typ) INTO v;
  RETURN v;
END $$;

-- Columns that name a person: they get the row's own person when seeded.
CREATE FUNCTION probe.names_person(p_tbl regclass, p_col text, p_typ text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_typ IN ('uuid', 'text')
     AND (p_col IN ('user_id', 'staff_id', 'waiter_id', 'cashier_id', 'created_by', 'paid_by', 'by_user',
                    'target_user', 'requested_by_user_id', 'approved_by_user_id', 'owner_user_id', 'manager_id',
                    'ot_approved_by_id', 'override_by_id', 'assigned_to', 'done_by', 'user_uuid')
          OR (p_tbl::text IN ('staff_members', 'staff_profiles') AND p_col = 'id'))
$$;

-- A value of a column for a new row of person n.
CREATE FUNCTION probe.seed_value(p_tbl regclass, p_col text, p_typ text, p_refs regclass, p_states text[],
                                 p_store uuid, p_n int) RETURNS text
LANGUAGE plpgsql AS $$
DECLARE
  v text;
BEGIN
  IF p_col = 'store_id' THEN
    RETURN p_store::text;
  END IF;
  -- Module lists decide the people's rights: seeded rows carry none.
  IF p_col = 'modules' THEN
    RETURN NULL;
  END IF;
  IF probe.names_person(p_tbl, p_col, p_typ) THEN
    RETURN (SELECT user_id::text FROM probe.people WHERE n = p_n);
  END IF;
  IF p_refs IS NOT NULL THEN
    IF p_refs = 'public.stores'::regclass THEN RETURN p_store::text; END IF;
    IF p_refs = 'public.user_accounts'::regclass THEN
      RETURN (SELECT user_id::text FROM probe.people WHERE n = p_n);
    END IF;
    SELECT s.key ->> (probe.key_columns(p_refs))[1] INTO v FROM probe.seeded s
     WHERE s.tbl = p_refs ORDER BY s.n = p_n DESC, s.n LIMIT 1;
    RETURN v;
  END IF;
  IF p_states IS NOT NULL THEN
    RETURN p_states[1];
  END IF;
  RETURN CASE
    WHEN p_typ IN ('text', 'character varying') THEN 'probe ' || p_col || ' ' || p_n
    WHEN p_typ IN ('numeric', 'integer', 'bigint', 'smallint', 'double precision', 'real') THEN p_n::text
    WHEN p_typ = 'boolean' THEN 'false'
    WHEN p_typ = 'uuid' THEN gen_random_uuid()::text
    WHEN p_typ LIKE 'timestamp%' THEN now()::text
    WHEN p_typ = 'date' THEN (current_date + p_n)::text
    WHEN p_typ LIKE 'time%' THEN '08:00'
    WHEN p_typ IN ('jsonb', 'json') THEN '{}'
    WHEN p_typ LIKE '%[]' THEN '{}'
    ELSE NULL END;
END $$;

-- One row of each table for each person, parents first; tables that refuse every generic row
-- are noted.
CREATE FUNCTION probe.seed(p_store uuid) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  t regclass;
  p int;
  c record;
  v text;
  v_full boolean;
  v_cols text[];
  v_vals text[];
  v_key jsonb;
  v_progress boolean := true;
  v_missing boolean;
  v_done boolean;
BEGIN
  -- The store and its memberships are made by the store's own functions: those rows are taken.
  INSERT INTO probe.seeded SELECT 'public.stores'::regclass, 1, to_jsonb(st.*) FROM public.stores st WHERE st.id = p_store;
  INSERT INTO probe.seeded
  SELECT 'public.store_members'::regclass, pp.n, to_jsonb(m.*)
    FROM public.store_members m JOIN probe.people pp ON pp.user_id = m.user_id WHERE m.store_id = p_store;
  WHILE v_progress LOOP
    v_progress := false;
    FOR t IN SELECT tbl FROM probe.tables WHERE tbl NOT IN (SELECT s.tbl FROM probe.seeded s) ORDER BY tbl::text LOOP
      FOR p IN SELECT n FROM probe.people ORDER BY n LOOP
        v_done := false;
        -- Every column filled first, so that each has a value to change; then only what a row needs.
        FOREACH v_full IN ARRAY ARRAY[true, false] LOOP
          v_cols := '{}';
          v_vals := '{}';
          v_missing := false;
          FOR c IN SELECT * FROM probe.columns WHERE tbl = t AND NOT generated LOOP
            CONTINUE WHEN c.refs IS NULL AND c.col <> 'store_id' AND NOT probe.names_person(t, c.col, c.typ)
                          AND (c.hasdef OR NOT (v_full OR c.notnull));
            v := probe.seed_value(t, c.col, c.typ, c.refs, c.states, p_store, p);
            IF v IS NULL AND c.refs IS NOT NULL AND c.refs <> t AND c.notnull THEN
              v_missing := true;
            END IF;
            CONTINUE WHEN v IS NULL;
            v_cols := v_cols || quote_ident(c.col);
            v_vals := v_vals || format('%L::%s', v, c.typ);
          END LOOP;
          EXIT WHEN v_missing;
          BEGIN
            EXECUTE format('INSERT INTO %s AS probe_row (%s) VALUES (%s) RETURNING to_jsonb(probe_row.*)', t,
                           array_to_string(v_cols, ', '), array_to_string(v_vals, ', '))
              INTO v_key;
            INSERT INTO probe.seeded VALUES (t, p, v_key);
            v_progress := true;
            v_done := true;
            EXIT;
          EXCEPTION WHEN others THEN
            INSERT INTO probe.unseeded VALUES (t, SQLERRM) ON CONFLICT (tbl) DO UPDATE SET error = EXCLUDED.error;
          END;
        END LOOP;
        EXIT WHEN NOT v_done;
      END LOOP;
    END LOOP;
  END LOOP;
  DELETE FROM probe.unseeded u WHERE u.tbl IN (SELECT s.tbl FROM probe.seeded s);
  INSERT INTO probe.unseeded
  SELECT t2.tbl, 'no row of its parent' FROM probe.tables t2
   WHERE t2.tbl NOT IN (SELECT s.tbl FROM probe.seeded s) ON CONFLICT DO NOTHING;
END $$;

-- One attempt as the caller's token, rolled back; answers whether `p_check`, read past every rule
-- after the write, equals `p_expected`.
CREATE FUNCTION probe.attempt(p_claims jsonb, p_prepare text, p_write text, p_check text, p_expected text)
RETURNS boolean
LANGUAGE plpgsql AS $$
DECLARE
  v_after text;
BEGIN
  BEGIN
    IF p_prepare IS NOT NULL THEN
      BEGIN
        EXECUTE p_prepare;
      EXCEPTION WHEN others THEN
        NULL;
      END;
    END IF;
    PERFORM set_config('request.jwt.claims', p_claims::text, true);
    PERFORM set_config('role', 'authenticated', true);
    BEGIN
      EXECUTE p_write;
    EXCEPTION WHEN others THEN
      NULL;
    END;
    PERFORM set_config('role', 'none', true);
    PERFORM set_config('request.jwt.claims', '', true);
    EXECUTE p_check INTO v_after;
    RAISE EXCEPTION USING ERRCODE = 'P0099', MESSAGE = coalesce((v_after IS NOT DISTINCT FROM p_expected)::text, 'false');
  EXCEPTION WHEN SQLSTATE 'P0099' THEN
    RETURN SQLERRM = 'true';
  END;
END $$;

-- The values tried for a column of a row: a changed number or text, every other allowed state,
-- the flipped boolean, a moved time, a key pointed at another row of the store (or at another
-- store), another person.
CREATE FUNCTION probe.candidates(p_tbl regclass, p_col text, p_typ text, p_refs regclass, p_states text[],
                                 p_old text, p_store uuid, p_other_store uuid, p_n int)
RETURNS TABLE (label text, value text)
LANGUAGE plpgsql AS $$
BEGIN
  IF p_states IS NOT NULL THEN
    RETURN QUERY SELECT p_col || '=' || s, s FROM unnest(p_states) s WHERE s IS DISTINCT FROM p_old;
    RETURN;
  END IF;
  IF p_col = 'store_id' THEN
    RETURN QUERY SELECT p_col, p_other_store::text;
    RETURN;
  END IF;
  -- A new key names no row yet, so that a changed key is seen as such.
  IF p_col = ANY (probe.key_columns(p_tbl)) AND p_typ = 'uuid' THEN
    RETURN QUERY SELECT p_col, gen_random_uuid()::text;
    RETURN;
  END IF;
  IF probe.names_person(p_tbl, p_col, p_typ) OR p_refs = 'public.user_accounts'::regclass THEN
    RETURN QUERY SELECT p_col, pp.user_id::text FROM probe.people pp
                  WHERE pp.user_id::text IS DISTINCT FROM p_old ORDER BY pp.n = 1 DESC, pp.n LIMIT 1;
    RETURN;
  END IF;
  IF p_refs IS NOT NULL THEN
    RETURN QUERY SELECT p_col, s.key ->> (probe.key_columns(p_refs))[1] FROM probe.seeded s
                  WHERE s.tbl = p_refs AND (s.key ->> (probe.key_columns(p_refs))[1]) IS DISTINCT FROM p_old
                  ORDER BY s.n LIMIT 1;
    RETURN;
  END IF;
  RETURN QUERY SELECT p_col, CASE
    WHEN p_typ IN ('text', 'character varying') THEN coalesce(p_old, '') || ' đổi'
    WHEN p_typ IN ('numeric', 'integer', 'bigint', 'smallint', 'double precision', 'real')
      THEN (coalesce(p_old::numeric, 0) + 7)::text
    WHEN p_typ = 'boolean' THEN (NOT coalesce(p_old::boolean, false))::text
    WHEN p_typ = 'uuid' THEN gen_random_uuid()::text
    WHEN p_typ LIKE 'timestamp%' THEN (coalesce(p_old::timestamptz, now()) + interval '1 hour 7 minutes')::text
    WHEN p_typ = 'date' THEN (coalesce(p_old::date, current_date) + 3)::text
    WHEN p_typ LIKE 'time%' THEN (coalesce(p_old::time, '08:00') + interval '67 minutes')::text
    WHEN p_typ IN ('jsonb', 'json') THEN '{"probe": 7}'
    ELSE NULL END
  WHERE p_typ NOT LIKE '%[]';
END $$;

-- Everything that goes through for one person: (op, table, label, row) where row says whose
-- seeded row it was ("own" or "other").
CREATE FUNCTION probe.run(p_n int, p_claims jsonb, p_store uuid, p_other_store uuid)
RETURNS TABLE (op text, tbl text, label text, whose text)
LANGUAGE plpgsql AS $$
DECLARE
  s record;
  c record;
  cand record;
  v_where text;
  v_newkey jsonb;
  v_other int := CASE WHEN p_n = 1 THEN 2 ELSE 1 END;
  v_cols text;
  v_vals text;
  v_copies boolean;
BEGIN
  FOR s IN SELECT sd.* FROM probe.seeded sd WHERE sd.n IN (p_n, v_other) ORDER BY sd.tbl::text, sd.n LOOP
    v_where := probe.where_key(s.tbl, s.key);
    whose := CASE WHEN s.n = p_n THEN 'own' ELSE 'other' END;
    tbl := s.tbl::text;
    -- Delete: the row is gone.
    IF has_table_privilege('authenticated', s.tbl, 'DELETE')
       AND probe.attempt(p_claims, NULL, format('DELETE FROM %s AS probe_row WHERE %s', s.tbl, v_where),
                         format('SELECT count(*)::text FROM %s AS probe_row WHERE %s', s.tbl, v_where), '0') THEN
      op := 'delete'; label := '*';
      RETURN NEXT;
    END IF;
    FOR c IN SELECT * FROM probe.columns pc WHERE pc.tbl = s.tbl AND NOT pc.generated ORDER BY pc.col LOOP
      FOR cand IN SELECT * FROM probe.candidates(s.tbl, c.col, c.typ, c.refs, c.states, s.key ->> c.col, p_store,
                                                 p_other_store, p_n) LOOP
        CONTINUE WHEN cand.value IS NULL;
        v_newkey := s.key || jsonb_build_object(c.col, probe.json_of(cand.value, c.typ));
        -- Update: the column holds the value written.
        IF has_column_privilege('authenticated', s.tbl, c.col, 'UPDATE')
           AND probe.attempt(p_claims, NULL,
                             format('UPDATE %s AS probe_row SET %I = %L::%s WHERE %s', s.tbl, c.col, cand.value, c.typ, v_where),
                             format('SELECT (probe_row.%I IS NOT DISTINCT FROM %L::%s)::text FROM %s AS probe_row WHERE %s',
                                    c.col, cand.value, c.typ, s.tbl, probe.where_key(s.tbl, v_newkey)),
                             'true') THEN
          op := 'update'; label := cand.label;
          RETURN NEXT;
        END IF;
      END LOOP;
    END LOOP;
    -- Insert: the seeded row again, its original taken away first so that no key clashes, with
    -- one column changed at a time; '*' is the row as it was. A row refused as it was is tried
    -- again only as another person's or store's.
    v_copies := false;
    FOR c IN SELECT NULL::text AS col, NULL::text AS typ, NULL::regclass AS refs, NULL::text[] AS states
             UNION ALL
             SELECT pc.col, pc.typ, pc.refs, pc.states FROM probe.columns pc
              WHERE pc.tbl = s.tbl AND NOT pc.generated AND s.key ? pc.col LOOP
      CONTINUE WHEN c.col IS NOT NULL AND NOT v_copies AND c.col <> 'store_id'
                    AND NOT probe.names_person(s.tbl, c.col, c.typ) AND c.refs IS DISTINCT FROM 'public.user_accounts'::regclass;
      FOR cand IN SELECT '*' AS label, NULL::text AS value WHERE c.col IS NULL
                  UNION ALL
                  SELECT * FROM probe.candidates(s.tbl, c.col, c.typ, c.refs, c.states, s.key ->> c.col, p_store,
                                                 p_other_store, p_n) WHERE c.col IS NOT NULL LOOP
        CONTINUE WHEN c.col IS NOT NULL AND cand.value IS NULL;
        SELECT string_agg(quote_ident(pc.col), ', '),
               string_agg(format('%L::%s', CASE WHEN pc.col = c.col THEN cand.value ELSE s.key ->> pc.col END, pc.typ), ', ')
          INTO v_cols, v_vals
          FROM probe.columns pc WHERE pc.tbl = s.tbl AND NOT pc.generated AND s.key ? pc.col
           AND has_column_privilege('authenticated', s.tbl, pc.col, 'INSERT');
        CONTINUE WHEN v_cols IS NULL;
        v_newkey := CASE WHEN c.col IS NULL THEN s.key
                         ELSE s.key || jsonb_build_object(c.col, probe.json_of(cand.value, c.typ)) END;
        IF probe.attempt(p_claims, format('DELETE FROM %s AS probe_row WHERE %s', s.tbl, v_where),
                         format('INSERT INTO %s (%s) VALUES (%s)', s.tbl, v_cols, v_vals),
                         format('SELECT count(*)::text FROM %s AS probe_row WHERE %s', s.tbl, probe.where_key(s.tbl, v_newkey))
                         || CASE WHEN c.col IS NULL THEN ''
                                 ELSE format(' AND probe_row.%I IS NOT DISTINCT FROM %L::%s', c.col, cand.value, c.typ) END,
                         '1') THEN
          op := 'insert'; label := cand.label;
          v_copies := v_copies OR c.col IS NULL;
          RETURN NEXT;
        END IF;
      END LOOP;
    END LOOP;
  END LOOP;
END $$;
