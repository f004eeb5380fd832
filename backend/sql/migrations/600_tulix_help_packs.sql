-- Help packs published for the assistant. A device reads the newest row above its installed
-- pack and checks it before use; rows are written by the operators (as the table owner), never
-- through the API.
-- Its functions, views, triggers, policies and grants are in definitions/23_assistant.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.tulix_help_packs (
  version int PRIMARY KEY,
  content jsonb NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.tulix_help_packs ENABLE ROW LEVEL SECURITY;
