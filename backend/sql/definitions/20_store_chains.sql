-- Chains of an owner's stores and their combined report.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

-- Ownership as it stands at this call: the store's owner, or an owner's membership there.
CREATE OR REPLACE FUNCTION app.owns_store(p_store uuid, p_user uuid DEFAULT app.uid()) RETURNS boolean
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
  SELECT p_store IS NOT NULL AND p_user IS NOT NULL AND (
    EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user)
    OR EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user AND m.is_owner))
$$;

-- The stores the account owns now (for listing and the owner check).
CREATE OR REPLACE FUNCTION app.owned_store_ids(p_user uuid) RETURNS SETOF uuid
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
  SELECT s.id FROM public.stores s WHERE s.owner_user_id = p_user
  UNION
  SELECT m.store_id FROM public.store_members m WHERE m.user_id = p_user AND m.is_owner
$$;

CREATE OR REPLACE FUNCTION app_private.chain_fail(p_code text) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$ SELECT jsonb_build_object('success', false, 'error', p_code) $$;

-- Ids arrive as text: anything that is no id names nothing, rather than failing the request.
CREATE OR REPLACE FUNCTION app_private.chain_id_of(p text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$ SELECT app.row_id_of(lower(app.trim_ws(coalesce(p, '')))) $$;

-- The caller: a signed-in account whose store token's membership holds right now. The token's
-- store grants nothing further; every store is checked by ownership.
CREATE OR REPLACE FUNCTION app_private.chain_caller() RETURNS uuid
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
  SELECT CASE WHEN app.is_member() AND EXISTS (SELECT 1 FROM public.user_accounts a WHERE a.id = app.uid())
              THEN app.uid() END
$$;

-- The caller's own chain, its row locked so that parallel changes of it go one after the other;
-- NULL for another owner's chain and for one that does not exist alike.
CREATE OR REPLACE FUNCTION app_private.lock_own_chain(p_chain text, p_user uuid) RETURNS uuid
LANGUAGE sql VOLATILE SET search_path = public, pg_temp AS $$
  SELECT c.id FROM public.store_chains c
  WHERE c.id = app_private.chain_id_of(p_chain) AND c.owner_user_id = p_user FOR UPDATE
$$;

CREATE OR REPLACE FUNCTION public.list_my_chains_v1() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app_private.chain_caller();
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.chain_fail('UNAUTHENTICATED');
  END IF;
  RETURN jsonb_build_object(
    'success', true,
    'chains', coalesce((
      SELECT jsonb_agg(jsonb_build_object(
               'id', c.id::text, 'name', c.name,
               'stores', coalesce((
                 SELECT jsonb_agg(jsonb_build_object(
                          'store_id', s.id::text, 'name', s.name,
                          'store_code', CASE WHEN app.owns_store(s.id, v_uid) THEN s.store_code ELSE '' END)
                        ORDER BY cm.added_at, cm.store_id)
                 FROM public.store_chain_members cm JOIN public.stores s ON s.id = cm.store_id
                 WHERE cm.chain_id = c.id), '[]'::jsonb))
             ORDER BY c.created_at, c.id)
      FROM public.store_chains c WHERE c.owner_user_id = v_uid), '[]'::jsonb),
    'owned_stores', coalesce((
      SELECT jsonb_agg(CASE WHEN c.id IS NULL
                            THEN jsonb_build_object('store_id', s.id::text, 'name', s.name, 'store_code', s.store_code)
                            ELSE jsonb_build_object('store_id', s.id::text, 'name', s.name, 'store_code', s.store_code,
                                                    'chain_id', c.id::text) END
             ORDER BY s.created_at, s.id)
      FROM public.stores s
      LEFT JOIN public.store_chain_members cm ON cm.store_id = s.id
      LEFT JOIN public.store_chains c ON c.id = cm.chain_id AND c.owner_user_id = v_uid
      WHERE s.id IN (SELECT app.owned_store_ids(v_uid))), '[]'::jsonb));
END $$;
GRANT EXECUTE ON FUNCTION list_my_chains_v1() TO authenticated;

CREATE OR REPLACE FUNCTION public.create_store_chain_v1(p_name text, p_request_key text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app_private.chain_caller();
  v_name text := app.trim_ws(coalesce(p_name, ''));
  v_key text := app_private.request_key(p_request_key);
  v_replay jsonb;
  v_id uuid;
  v_answer jsonb;
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.chain_fail('UNAUTHENTICATED');
  END IF;
  -- One owner's creations in turn, so the cap and the name check see each other.
  PERFORM pg_advisory_xact_lock(hashtextextended('store_chains:' || v_uid::text, 0));
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('create_chain', v_uid, v_key);
    IF v_replay IS NOT NULL THEN
      RETURN v_replay;
    END IF;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM app.owned_store_ids(v_uid)) THEN
    RETURN app_private.chain_fail('OWNER_ONLY');
  END IF;
  IF char_length(v_name) < 1 OR char_length(v_name) > 80 THEN
    RETURN app_private.chain_fail('INVALID_NAME');
  END IF;
  IF EXISTS (SELECT 1 FROM public.store_chains c WHERE c.owner_user_id = v_uid AND lower(c.name) = lower(v_name)) THEN
    RETURN app_private.chain_fail('DUPLICATE_NAME');
  END IF;
  IF (SELECT count(*) FROM public.store_chains c WHERE c.owner_user_id = v_uid) >= 10 THEN
    RETURN app_private.chain_fail('TOO_MANY_CHAINS');
  END IF;
  INSERT INTO public.store_chains (owner_user_id, name) VALUES (v_uid, v_name) RETURNING id INTO v_id;
  v_answer := jsonb_build_object('success', true, 'chain_id', v_id::text);
  IF v_key IS NOT NULL THEN
    PERFORM app_private.remember('create_chain', v_uid, v_key, v_answer);
  END IF;
  RETURN v_answer;
END $$;
GRANT EXECUTE ON FUNCTION create_store_chain_v1(text,text) TO authenticated;

CREATE OR REPLACE FUNCTION public.add_store_to_chain_v1(p_chain text, p_store text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app_private.chain_caller();
  v_store uuid := app_private.chain_id_of(p_store);
  v_chain uuid;
  v_held_by uuid;
  v_held_owner uuid;
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.chain_fail('UNAUTHENTICATED');
  END IF;
  -- Parallel adds count the chain's members one after the other.
  v_chain := app_private.lock_own_chain(p_chain, v_uid);
  IF v_chain IS NULL THEN
    RETURN app_private.chain_fail('CHAIN_NOT_FOUND');
  END IF;
  IF NOT app.owns_store(v_store, v_uid) THEN
    RETURN app_private.chain_fail('STORE_OWNER_ONLY');
  END IF;
  SELECT cm.chain_id, c.owner_user_id INTO v_held_by, v_held_owner
  FROM public.store_chain_members cm JOIN public.store_chains c ON c.id = cm.chain_id
  WHERE cm.store_id = v_store;
  IF v_held_by = v_chain THEN
    RETURN jsonb_build_object('success', true);
  END IF;
  -- A chain of someone who no longer owns the store holds no place against its new owner.
  IF v_held_by IS NOT NULL AND app.owns_store(v_store, v_held_owner) THEN
    RETURN app_private.chain_fail('STORE_ALREADY_IN_CHAIN');
  END IF;
  IF (SELECT count(*) FROM public.store_chain_members cm WHERE cm.chain_id = v_chain) >= 50 THEN
    RETURN app_private.chain_fail('CHAIN_FULL');
  END IF;
  IF v_held_by IS NOT NULL THEN
    DELETE FROM public.store_chain_members cm WHERE cm.store_id = v_store AND cm.chain_id = v_held_by;
  END IF;
  BEGIN
    INSERT INTO public.store_chain_members (chain_id, store_id) VALUES (v_chain, v_store);
  EXCEPTION WHEN unique_violation THEN
    RETURN app_private.chain_fail('STORE_ALREADY_IN_CHAIN');
  END;
  RETURN jsonb_build_object('success', true);
END $$;
GRANT EXECUTE ON FUNCTION add_store_to_chain_v1(text,text) TO authenticated;

-- The store need not be owned any more: a former owner may still tidy the chain.
CREATE OR REPLACE FUNCTION public.remove_store_from_chain_v1(p_chain text, p_store text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app_private.chain_caller();
  v_chain uuid;
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.chain_fail('UNAUTHENTICATED');
  END IF;
  v_chain := app_private.lock_own_chain(p_chain, v_uid);
  IF v_chain IS NULL THEN
    RETURN app_private.chain_fail('CHAIN_NOT_FOUND');
  END IF;
  DELETE FROM public.store_chain_members cm
  WHERE cm.chain_id = v_chain AND cm.store_id = app_private.chain_id_of(p_store);
  IF NOT FOUND THEN
    RETURN app_private.chain_fail('STORE_NOT_IN_CHAIN');
  END IF;
  RETURN jsonb_build_object('success', true);
END $$;
GRANT EXECUTE ON FUNCTION remove_store_from_chain_v1(text,text) TO authenticated;

-- The chain's figures over [p_from, p_to) in one statement over all counted stores: each
-- store's sales figures are exactly those of its own report (app.report_stats_for_range);
-- discount and sales value come from the same completed orders, cancellations from the
-- cancellation log, days by the Vietnamese calendar.
CREATE OR REPLACE FUNCTION app_private.chain_report(p_chain uuid, p_name text, p_user uuid, p_from timestamptz,
                                                    p_to timestamptz)
RETURNS jsonb
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
WITH mem AS (
  SELECT cm.store_id AS sid, cm.added_at, s.name, s.store_code, app.owns_store(cm.store_id, p_user) AS owned
  FROM public.store_chain_members cm JOIN public.stores s ON s.id = cm.store_id
  WHERE cm.chain_id = p_chain
), counted AS (
  SELECT * FROM mem WHERE owned
), ids AS (
  SELECT array_agg(sid) AS a FROM counted
), stats AS (
  SELECT r.store_id AS sid, r.stats FROM counted c, app.report_stats_for_range(ARRAY[c.sid], p_from, p_to) r
), sold AS (
  SELECT o.store_id AS sid, o.created_at,
         round(coalesce(o.total_amount, o.total, 0)) AS amount,
         round(coalesce(o.discount, 0)) AS discount,
         round(coalesce(o.subtotal, 0)) AS gross
  FROM public.orders o, ids
  WHERE o.store_id = ANY (ids.a) AND o.status = 'completed' AND o.created_at >= p_from AND o.created_at < p_to
), sold_sum AS (
  SELECT sid, sum(discount) AS discount, sum(gross) AS gross FROM sold GROUP BY sid
), voids AS (
  SELECT v.store_id AS sid, count(*) AS n, sum(round(coalesce(v.amount, 0))) AS amount
  FROM public.void_audit_logs v, ids
  WHERE v.store_id = ANY (ids.a) AND v.created_at >= p_from AND v.created_at < p_to
  GROUP BY v.store_id
), per AS (
  SELECT c.sid, c.added_at, c.name, c.store_code,
         (st.stats ->> 'total_orders')::bigint AS orders,
         (st.stats ->> 'total_revenue')::numeric AS revenue,
         (st.stats ->> 'avg_order_value')::numeric AS avg,
         (st.stats ->> 'cash_revenue')::numeric AS cash,
         (st.stats ->> 'transfer_revenue')::numeric AS transfer,
         (st.stats ->> 'card_revenue')::numeric AS card,
         coalesce(ss.discount, 0) AS discount,
         coalesce(ss.gross, 0) AS gross,
         coalesce(vd.n, 0) AS void_count,
         coalesce(vd.amount, 0) AS void_amount,
         (SELECT min(o.created_at) FROM public.orders o WHERE o.store_id = c.sid AND o.status = 'completed') AS first_at
  FROM counted c
  JOIN stats st ON st.sid = c.sid
  LEFT JOIN sold_sum ss ON ss.sid = c.sid
  LEFT JOIN voids vd ON vd.sid = c.sid
), daily AS (
  SELECT sid, (created_at AT TIME ZONE 'Asia/Ho_Chi_Minh')::date AS day, count(*) AS orders, sum(amount) AS revenue
  FROM sold GROUP BY 1, 2
), tot AS (
  SELECT coalesce(sum(orders), 0) AS orders, coalesce(sum(revenue), 0) AS revenue, coalesce(sum(cash), 0) AS cash,
         coalesce(sum(transfer), 0) AS transfer, coalesce(sum(card), 0) AS card, coalesce(sum(discount), 0) AS discount,
         coalesce(sum(gross), 0) AS gross, coalesce(sum(void_count), 0) AS void_count,
         coalesce(sum(void_amount), 0) AS void_amount, count(*) AS store_count
  FROM per
)
SELECT jsonb_build_object(
  'success', true,
  'chain', jsonb_build_object('id', p_chain::text, 'name', p_name),
  'name', p_name,
  'stores', coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'store_id', p.sid::text, 'name', p.name, 'store_code', p.store_code,
             'orders', p.orders, 'revenue', p.revenue, 'avg_order_value', p.avg,
             'cash_revenue', p.cash, 'transfer_revenue', p.transfer, 'card_revenue', p.card,
             'wallet_revenue', p.revenue - p.cash - p.transfer - p.card,
             'discount', p.discount, 'gross_revenue', p.gross,
             'void_count', p.void_count, 'void_amount', p.void_amount,
             'first_order_at', to_jsonb(p.first_at))
           ORDER BY p.added_at, p.sid)
    FROM per p), '[]'::jsonb),
  'totals', (
    SELECT jsonb_build_object(
             'orders', t.orders, 'revenue', t.revenue,
             'avg_order_value', CASE WHEN t.orders > 0 THEN round(t.revenue / t.orders, 6) ELSE 0 END,
             'cash_revenue', t.cash, 'transfer_revenue', t.transfer, 'card_revenue', t.card,
             'wallet_revenue', t.revenue - t.cash - t.transfer - t.card,
             'discount', t.discount, 'gross_revenue', t.gross,
             'void_count', t.void_count, 'void_amount', t.void_amount, 'store_count', t.store_count)
    FROM tot t),
  'daily', coalesce((
    SELECT jsonb_agg(jsonb_build_object('date', to_char(d.day, 'YYYY-MM-DD'), 'store_id', d.sid::text,
                                        'orders', d.orders, 'revenue', d.revenue)
           ORDER BY d.day, d.sid)
    FROM daily d), '[]'::jsonb),
  'excluded_stores', coalesce((
    SELECT jsonb_agg(jsonb_build_object('store_id', m.sid::text, 'name', m.name, 'store_code', '')
           ORDER BY m.added_at, m.sid)
    FROM mem m WHERE NOT m.owned), '[]'::jsonb))
$$;

CREATE OR REPLACE FUNCTION public.get_chain_report_v1(p_chain text, p_from text, p_to text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app_private.chain_caller();
  v_chain public.store_chains;
  v_from timestamptz;
  v_to timestamptz;
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.chain_fail('UNAUTHENTICATED');
  END IF;
  SELECT * INTO v_chain FROM public.store_chains c
  WHERE c.id = app_private.chain_id_of(p_chain) AND c.owner_user_id = v_uid;
  IF NOT FOUND THEN
    RETURN app_private.chain_fail('CHAIN_NOT_FOUND');
  END IF;
  BEGIN
    v_from := app.trim_ws(p_from)::timestamptz;
    v_to := app.trim_ws(p_to)::timestamptz;
  EXCEPTION WHEN others THEN
    RETURN app_private.chain_fail('INVALID_RANGE');
  END;
  IF v_from IS NULL OR v_to IS NULL OR v_from >= v_to OR v_to - v_from > interval '400 days'
     OR NOT isfinite(v_from) OR NOT isfinite(v_to) THEN
    RETURN app_private.chain_fail('INVALID_RANGE');
  END IF;
  RETURN app_private.chain_report(v_chain.id, v_chain.name, v_uid, v_from, v_to);
END $$;
GRANT EXECUTE ON FUNCTION get_chain_report_v1(text,text,text) TO authenticated;
