-- Report statistics.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

-- A reference text that can name a row id: the canonical lower-case form only, since the device
-- matches the ids it reads back as text.
CREATE OR REPLACE FUNCTION app.row_id_of(p text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN p::uuid END
$$;
GRANT EXECUTE ON FUNCTION app.row_id_of(text) TO authenticated;

-- Each store's range figures. Payments: the range's automatic income resolved to its settlement
-- or order (the range's completed rows first, an order over a settlement of the same id, then any
-- row of that id); when none resolves, the range's completed settlements; when there are none,
-- each completed order by its own total and method.
CREATE OR REPLACE FUNCTION app.report_stats_for_range(p_store_ids uuid[], p_from timestamptz, p_to timestamptz)
RETURNS TABLE (store_id uuid, stats jsonb)
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
WITH st AS (
  SELECT DISTINCT s AS sid FROM unnest(p_store_ids) s WHERE s IS NOT NULL
), ord AS (
  SELECT o.store_id AS sid, o.id, o.customer_id, o.waiter_id, o.staff_id, o.payment_method,
         coalesce(o.total_amount, o.total, 0) AS amount
  FROM public.orders o
  WHERE o.store_id = ANY (p_store_ids) AND o.status = 'completed' AND o.created_at >= p_from AND o.created_at < p_to
), fin AS (
  SELECT f.store_id AS sid, f.amount, f.reference_id AS ref, f.fund_type
  FROM public.finance_records f
  WHERE f.store_id = ANY (p_store_ids) AND f.type = 'income' AND f.is_auto AND f.recorded_at >= p_from AND f.recorded_at < p_to
    AND f.reference_id IS NOT NULL
), refs AS (
  SELECT DISTINCT sid, ref, app.row_id_of(ref) AS rid FROM fin
), resolved AS (
  SELECT r.sid, r.ref,
         CASE WHEN o1.id IS NOT NULL THEN o1.payment_method WHEN s1.id IS NOT NULL THEN s1.payment_method
              WHEN o2.id IS NOT NULL THEN o2.payment_method ELSE s2.payment_method END AS method,
         CASE WHEN o1.id IS NOT NULL THEN o1.staff_id WHEN s1.id IS NOT NULL THEN s1.cashier_staff_id
              WHEN o2.id IS NOT NULL THEN o2.staff_id ELSE s2.cashier_staff_id END AS staff
  FROM refs r
  LEFT JOIN public.orders o1 ON o1.store_id = r.sid AND o1.id = r.rid AND o1.status = 'completed'
       AND o1.created_at >= p_from AND o1.created_at < p_to
  LEFT JOIN public.payment_settlements s1 ON s1.store_id = r.sid AND s1.id = r.rid AND s1.status = 'completed'
       AND s1.created_at >= p_from AND s1.created_at < p_to
  LEFT JOIN public.orders o2 ON o2.store_id = r.sid AND o2.id = r.rid
  LEFT JOIN public.payment_settlements s2 ON s2.store_id = r.sid AND s2.id = r.rid
  WHERE coalesce(o1.id, s1.id, o2.id, s2.id) IS NOT NULL
), fin_pay AS (
  SELECT f.sid, f.amount, f.fund_type, rs.method, rs.staff
  FROM fin f JOIN resolved rs ON rs.sid = f.sid AND rs.ref = f.ref
), set_pay AS (
  SELECT s.store_id AS sid, s.total_amount AS amount,
         CASE WHEN s.payment_method = 'cash' THEN 'cash' ELSE 'bank' END AS fund_type,
         s.payment_method AS method, s.cashier_staff_id AS staff
  FROM public.payment_settlements s
  WHERE s.store_id = ANY (p_store_ids) AND s.status = 'completed' AND s.created_at >= p_from AND s.created_at < p_to
    AND NOT EXISTS (SELECT 1 FROM fin_pay fp WHERE fp.sid = s.store_id)
), ord_pay AS (
  SELECT o.sid, o.amount,
         CASE WHEN coalesce(o.payment_method, 'cash') = 'cash' THEN 'cash' ELSE 'bank' END AS fund_type,
         coalesce(o.payment_method, 'cash') AS method, o.staff_id AS staff
  FROM ord o
  WHERE NOT EXISTS (SELECT 1 FROM fin_pay fp WHERE fp.sid = o.sid)
    AND NOT EXISTS (SELECT 1 FROM set_pay sp WHERE sp.sid = o.sid)
), pay AS (
  SELECT p.sid, round(coalesce(p.amount, 0)) AS amount,
         CASE coalesce(p.method, CASE WHEN p.fund_type = 'bank' THEN 'transfer' ELSE coalesce(p.fund_type, 'cash') END)
           WHEN 'cash' THEN 'cash' WHEN 'card' THEN 'card' WHEN 'wallet' THEN 'wallet' ELSE 'transfer' END AS bucket,
         coalesce(nullif(p.staff::text, ''), 'unassigned') AS staff_key
  FROM (SELECT * FROM fin_pay UNION ALL SELECT * FROM set_pay UNION ALL SELECT * FROM ord_pay) p
), by_key AS (
  SELECT sid, staff_key, sum(amount) AS total,
         coalesce(sum(amount) FILTER (WHERE bucket = 'cash'), 0) AS cash,
         coalesce(sum(amount) FILTER (WHERE bucket = 'transfer'), 0) AS transfer,
         coalesce(sum(amount) FILTER (WHERE bucket = 'card'), 0) AS card
  FROM pay GROUP BY sid, staff_key
), by_label AS (
  SELECT k.sid,
         CASE WHEN k.staff_key = 'unassigned' THEN 'Không rõ thu ngân'
              WHEN sm.id IS NULL THEN 'Nhân viên ẩn'
              ELSE coalesce(sm.name, 'Chưa rõ') END AS label,
         sum(k.total) AS total, sum(k.cash) AS cash, sum(k.transfer) AS transfer, sum(k.card) AS card
  FROM by_key k
  LEFT JOIN public.staff_members sm ON sm.store_id = k.sid AND sm.id = app.row_id_of(k.staff_key)
  GROUP BY 1, 2
), waiters AS (
  SELECT w.sid, CASE WHEN sm.id IS NULL THEN 'Nhân viên ẩn' ELSE coalesce(sm.name, 'Chưa rõ') END AS label,
         sum(w.n) AS n
  FROM (SELECT sid, waiter_id, count(*) AS n FROM ord WHERE waiter_id IS NOT NULL GROUP BY 1, 2) w
  LEFT JOIN public.staff_members sm ON sm.store_id = w.sid AND sm.id = w.waiter_id
  GROUP BY 1, 2
), totals AS (
  SELECT st.sid,
         (SELECT count(*) FROM ord o WHERE o.sid = st.sid) AS orders,
         (SELECT count(DISTINCT app.trim_ws(o.customer_id::text)) FROM ord o
           WHERE o.sid = st.sid AND app.trim_ws(coalesce(o.customer_id::text, '')) <> '') AS customers,
         coalesce((SELECT sum(p.amount) FROM pay p WHERE p.sid = st.sid), 0) AS revenue,
         coalesce((SELECT sum(p.amount) FROM pay p WHERE p.sid = st.sid AND p.bucket = 'cash'), 0) AS cash,
         coalesce((SELECT sum(p.amount) FROM pay p WHERE p.sid = st.sid AND p.bucket = 'transfer'), 0) AS transfer,
         coalesce((SELECT sum(p.amount) FROM pay p WHERE p.sid = st.sid AND p.bucket = 'card'), 0) AS card
  FROM st
)
SELECT t.sid,
       jsonb_build_object(
         'total_orders', t.orders,
         'total_revenue', t.revenue,
         'total_customers', t.customers,
         'avg_order_value', CASE WHEN t.orders > 0 THEN round(t.revenue / t.orders, 6) ELSE 0 END,
         'cash_revenue', t.cash,
         'transfer_revenue', t.transfer,
         'card_revenue', t.card,
         'cashier_revenue', coalesce((SELECT jsonb_object_agg(l.label, l.total) FROM by_label l WHERE l.sid = t.sid), '{}'::jsonb),
         'cashier_details', coalesce((SELECT jsonb_object_agg(l.label, jsonb_build_object('cash', l.cash, 'transfer', l.transfer,
                                                                                        'card', l.card, 'total', l.total))
                                      FROM by_label l WHERE l.sid = t.sid), '{}'::jsonb),
         'waiter_orders', coalesce((SELECT jsonb_object_agg(w.label, w.n) FROM waiters w WHERE w.sid = t.sid), '{}'::jsonb))
FROM totals t
$$;

-- Figures are for members of the store only; anybody else gets an error, never an empty answer
-- that would read as a day without sales.
CREATE OR REPLACE FUNCTION app.require_report_member(p_store_id uuid) RETURNS void
LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_store_id IS NULL OR NOT app.is_member(p_store_id) THEN
    RAISE EXCEPTION 'REPORT_DENIED: Bạn không có quyền xem số liệu của quán này.' USING ERRCODE = '42501';
  END IF;
END $$;
GRANT EXECUTE ON FUNCTION app.require_report_member(uuid) TO authenticated;

-- The reports are read with the report right. Today's figures (a range of at most a day that
-- holds the present moment) are the home dashboard's, which every member sees.
CREATE OR REPLACE FUNCTION app.require_report_reader(p_store_id uuid, p_from timestamptz, p_to timestamptz,
                                                     p_today_open boolean) RETURNS void
LANGUAGE plpgsql STABLE AS $$
BEGIN
  PERFORM app.require_report_member(p_store_id);
  IF p_today_open AND p_from <= now() AND p_to > now() AND p_to - p_from <= interval '25 hours' THEN
    RETURN;
  END IF;
  IF NOT app.member_can('report.view') THEN
    RAISE EXCEPTION 'REPORT_DENIED: Bạn không có quyền xem báo cáo.' USING ERRCODE = '42501';
  END IF;
END $$;
GRANT EXECUTE ON FUNCTION app.require_report_reader(uuid,timestamptz,timestamptz,boolean) TO authenticated;

-- As json, not jsonb: the staff maps list their members by takings (orders served), largest
-- first, and the device shows them in the order sent.
DROP FUNCTION IF EXISTS public.get_report_stats_for_range_v1(uuid, timestamptz, timestamptz);
CREATE FUNCTION public.get_report_stats_for_range_v1(p_store_id uuid, p_from timestamptz, p_to timestamptz)
RETURNS json
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  s jsonb;
BEGIN
  PERFORM app.require_report_reader(p_store_id, p_from, p_to, true);
  SELECT r.stats INTO s FROM app.report_stats_for_range(ARRAY[p_store_id], p_from, p_to) r;
  IF s IS NULL THEN
    RETURN NULL;
  END IF;
  RETURN json_build_object(
    'total_orders', s->'total_orders',
    'total_revenue', s->'total_revenue',
    'total_customers', s->'total_customers',
    'avg_order_value', s->'avg_order_value',
    'cash_revenue', s->'cash_revenue',
    'transfer_revenue', s->'transfer_revenue',
    'card_revenue', s->'card_revenue',
    'cashier_revenue', coalesce((SELECT json_object_agg(e.key, e.value ORDER BY (e.value #>> '{}')::numeric DESC, e.key COLLATE "C")
                                 FROM jsonb_each(s->'cashier_revenue') e), '{}'::json),
    'cashier_details', coalesce((SELECT json_object_agg(e.key, e.value ORDER BY (e.value->>'total')::numeric DESC, e.key COLLATE "C")
                                 FROM jsonb_each(s->'cashier_details') e), '{}'::json),
    'waiter_orders', coalesce((SELECT json_object_agg(e.key, e.value ORDER BY (e.value #>> '{}')::numeric DESC, e.key COLLATE "C")
                               FROM jsonb_each(s->'waiter_orders') e), '{}'::json));
END $$;
GRANT EXECUTE ON FUNCTION get_report_stats_for_range_v1(uuid,timestamp with time zone,timestamp with time zone) TO authenticated;

-- One element per local day with sales; both key spellings, as older readers know either.
CREATE OR REPLACE FUNCTION public.get_daily_revenue_for_range_v1(p_store_id uuid, p_from timestamptz, p_to timestamptz,
                                                                 p_tz text DEFAULT 'Asia/Ho_Chi_Minh')
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_tz text := coalesce(nullif(app.trim_ws(p_tz), ''), 'Asia/Ho_Chi_Minh');
BEGIN
  PERFORM app.require_report_reader(p_store_id, p_from, p_to, false);
  RETURN (
    SELECT coalesce(jsonb_agg(jsonb_build_object(
             'report_date', to_char(d.day, 'YYYY-MM-DD'), 'date', to_char(d.day, 'YYYY-MM-DD'),
             'total_revenue', d.revenue, 'revenue', d.revenue, 'total_orders', d.orders, 'orders', d.orders,
             'cash_revenue', d.cash, 'transfer_revenue', d.transfer,
             'total_discount', d.discount, 'discount', d.discount) ORDER BY d.day), '[]'::jsonb)
    FROM (
      SELECT (o.created_at AT TIME ZONE v_tz)::date AS day,
             sum(o.amount) AS revenue, count(*) AS orders,
             coalesce(sum(o.amount) FILTER (WHERE o.method = 'cash'), 0) AS cash,
             coalesce(sum(o.amount) FILTER (WHERE o.method NOT IN ('cash', 'wallet')), 0) AS transfer,
             sum(o.discount) AS discount
      FROM (SELECT x.created_at, round(coalesce(x.total_amount, x.total, 0)) AS amount,
                   round(coalesce(x.discount, 0)) AS discount,
                   app.fold(app.trim_ws(coalesce(x.payment_method, 'cash'))) AS method
            FROM public.orders x
            WHERE x.store_id = p_store_id AND x.status = 'completed' AND x.created_at >= p_from AND x.created_at < p_to) o
      GROUP BY 1) d);
END $$;
GRANT EXECUTE ON FUNCTION get_daily_revenue_for_range_v1(uuid,timestamp with time zone,timestamp with time zone,text) TO authenticated;

-- Best sellers by revenue; ties by name, then id, in code-point order. A product's name is that
-- of its first line by id.
CREATE OR REPLACE FUNCTION public.get_top_products_for_range_v1(p_store_id uuid, p_from timestamptz, p_to timestamptz,
                                                                p_category text DEFAULT NULL, p_limit int DEFAULT 20)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_category text := nullif(app.trim_ws(p_category), '');
BEGIN
  PERFORM app.require_report_reader(p_store_id, p_from, p_to, false);
  RETURN (
    SELECT coalesce(jsonb_agg(jsonb_build_object('product_id', t.pid, 'product_name', t.name, 'total_qty', t.qty,
                                                 'total_revenue', t.revenue)
                              ORDER BY t.revenue DESC, t.name COLLATE "C", t.pid COLLATE "C"), '[]'::jsonb)
    FROM (
      SELECT a.pid, a.name, a.qty, a.revenue
      FROM (
        SELECT i.product_id::text AS pid, i.product_id,
               (array_agg(coalesce(i.product_name, i.name, '') ORDER BY i.id))[1] AS name,
               sum(coalesce(i.quantity, i.qty, 0)) AS qty, sum(round(coalesce(i.subtotal, 0))) AS revenue
        FROM public.orders o JOIN public.order_items i ON i.order_id = o.id
        WHERE o.store_id = p_store_id AND o.status = 'completed' AND o.created_at >= p_from AND o.created_at < p_to
          AND i.product_id IS NOT NULL
        GROUP BY i.product_id) a
      WHERE v_category IS NULL
         OR coalesce((SELECT p.category FROM public.products p WHERE p.id = a.product_id AND p.store_id = p_store_id), '')
            = v_category
      ORDER BY a.revenue DESC, a.name COLLATE "C", a.pid COLLATE "C"
      LIMIT greatest(coalesce(p_limit, 20), 0)) t);
END $$;
GRANT EXECUTE ON FUNCTION get_top_products_for_range_v1(uuid,timestamp with time zone,timestamp with time zone,text,integer) TO authenticated;

-- The distinct non-blank categories of the products sold, in code-point order.
CREATE OR REPLACE FUNCTION public.get_sold_categories_for_range_v1(p_store_id uuid, p_from timestamptz, p_to timestamptz)
RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  PERFORM app.require_report_reader(p_store_id, p_from, p_to, false);
  RETURN (
    SELECT coalesce(jsonb_agg(jsonb_build_object('category', c.category) ORDER BY c.category COLLATE "C"), '[]'::jsonb)
    FROM (
      SELECT DISTINCT p.category
      FROM public.orders o
      JOIN public.order_items i ON i.order_id = o.id
      JOIN public.products p ON p.id = i.product_id AND p.store_id = o.store_id
      WHERE o.store_id = p_store_id AND o.status = 'completed' AND o.created_at >= p_from AND o.created_at < p_to
        AND app.trim_ws(coalesce(p.category, '')) <> '') c);
END $$;
GRANT EXECUTE ON FUNCTION get_sold_categories_for_range_v1(uuid,timestamp with time zone,timestamp with time zone) TO authenticated;
