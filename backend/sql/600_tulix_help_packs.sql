-- Help packs published for the assistant. A device reads the newest row above its installed
-- pack and checks it before use; rows are written by the operators (as the table owner), never
-- through the API.
SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.tulix_help_packs (
  version int PRIMARY KEY,
  content jsonb NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.tulix_help_packs ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.tulix_help_packs FROM PUBLIC, anon, authenticated;
DROP POLICY IF EXISTS tulix_help_packs_read ON public.tulix_help_packs;
CREATE POLICY tulix_help_packs_read ON public.tulix_help_packs FOR SELECT TO authenticated USING (true);
GRANT SELECT ON public.tulix_help_packs TO authenticated;
