-- The chain report reads each counted store's sales figures with the statistics function one
-- store at a time, still inside the one statement: given many stores at once that function
-- compares every order with every store, which made a month of 20 busy stores four times slower.
SET LOCAL ROLE backend_owner;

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
