#pragma once

// Tables and functions made only for the gateway's grammar tests, readable and writable by
// both request roles without row-level security, so the answers depend on the query alone.
inline constexpr const char *kGatewayScratchSchema = R"SQL(
CREATE TABLE public.gw_parents (id int PRIMARY KEY, name text NOT NULL UNIQUE, note text);
CREATE TABLE public.gw_items (
  id int PRIMARY KEY,
  parent_id int REFERENCES public.gw_parents (id),
  label text NOT NULL,
  qty numeric,
  happened_at timestamptz,
  flag boolean,
  tags text[]
);
CREATE TABLE public.gw_bulk (id int PRIMARY KEY, v int);
CREATE TABLE public.gw_names (id int PRIMARY KEY, name text NOT NULL);
GRANT SELECT, INSERT, UPDATE, DELETE ON public.gw_parents, public.gw_items, public.gw_bulk TO anon, authenticated;
GRANT SELECT ON public.gw_names TO anon, authenticated;
INSERT INTO public.gw_names VALUES (1, 'a b'), (2, 'a+b'), (3, '+84901234567');

INSERT INTO public.gw_parents VALUES (1, 'Alpha', 'a'), (2, 'Beta', NULL), (3, 'Gamma', 'g');
INSERT INTO public.gw_items VALUES
  (1, 1, 'apple', 1.5, '2026-01-05T03:00:00Z', true, '{x}'),
  (2, 1, 'Apricot', 2, '2026-01-06T03:00:00Z', false, '{}'),
  (3, 2, 'banana', NULL, NULL, NULL, NULL),
  (4, NULL, 'cherry,pie', 10, '2026-01-07T03:00:00Z', true, NULL),
  (5, 3, 'date', 0.25, '2026-01-04T00:00:00Z', false, NULL);
INSERT INTO public.gw_bulk SELECT g, g * 2 FROM generate_series(1, 1500) g;
CREATE TABLE public.gw_pages (id int PRIMARY KEY, grp int NOT NULL, note text);
GRANT SELECT, INSERT, UPDATE, DELETE ON public.gw_pages TO anon, authenticated;
INSERT INTO public.gw_pages SELECT g, g % 7, CASE WHEN g % 5 = 0 THEN NULL ELSE 'dòng ' || g END FROM generate_series(1, 2500) g;

-- Reading a cell of tray 1 fails the read: it shows whether a read embedded the cells of a tray
-- its offset passed over.
CREATE TABLE public.gw_trays (id int PRIMARY KEY);
CREATE TABLE public.gw_cells (id int PRIMARY KEY, tray_id int NOT NULL REFERENCES public.gw_trays (id));
CREATE FUNCTION public.gw_cell_readable(p_tray int) RETURNS boolean LANGUAGE plpgsql STABLE AS $$
BEGIN
  IF p_tray = 1 THEN RAISE EXCEPTION 'GW_PASSED_OVER'; END IF;
  RETURN true;
END $$;
ALTER TABLE public.gw_cells ENABLE ROW LEVEL SECURITY;
CREATE POLICY gw_cells_read ON public.gw_cells FOR SELECT USING (public.gw_cell_readable(tray_id));
GRANT SELECT ON public.gw_trays, public.gw_cells TO anon, authenticated;
INSERT INTO public.gw_trays VALUES (1), (2), (3), (4);
INSERT INTO public.gw_cells VALUES (10, 1), (20, 2), (21, 2), (40, 4);

CREATE FUNCTION public.gw_add(a int, b int DEFAULT 10) RETURNS int LANGUAGE sql IMMUTABLE AS $$ SELECT a + b $$;
CREATE FUNCTION public.gw_items_above(p_qty numeric) RETURNS SETOF public.gw_items
  LANGUAGE sql STABLE AS $$ SELECT * FROM public.gw_items WHERE qty > p_qty ORDER BY id $$;
CREATE FUNCTION public.gw_echo(p_ids int[], p_doc jsonb, p_at timestamptz) RETURNS jsonb LANGUAGE sql IMMUTABLE AS
  $$ SELECT jsonb_build_object('ids', p_ids, 'doc', p_doc, 'at', p_at) $$;
CREATE FUNCTION public.gw_rename(p_id int, p_name text) RETURNS void LANGUAGE sql AS
  $$ UPDATE public.gw_parents SET name = p_name WHERE id = p_id $$;
CREATE FUNCTION public.gw_fail() RETURNS jsonb LANGUAGE plpgsql AS
  $$ BEGIN RAISE EXCEPTION 'GW_REFUSED' USING ERRCODE = 'P0001', DETAIL = 'refused on purpose'; END $$;
CREATE FUNCTION public.gw_members_only() RETURNS int LANGUAGE sql AS $$ SELECT 1 $$;
REVOKE EXECUTE ON FUNCTION public.gw_members_only() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.gw_members_only() TO authenticated;
CREATE FUNCTION public.gw_guests_only() RETURNS int LANGUAGE sql AS $$ SELECT 2 $$;
REVOKE EXECUTE ON FUNCTION public.gw_guests_only() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.gw_guests_only() TO anon;
)SQL";
