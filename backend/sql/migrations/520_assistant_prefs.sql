-- The assistant's form of address per person (all their stores) and the rating of an answer.
-- Both are reached only through the functions below; the table has no API policy.
-- Its functions, views, triggers, policies and grants are in definitions/23_assistant.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.tulix_user_prefs (
  user_id uuid PRIMARY KEY REFERENCES public.user_accounts (id) ON DELETE CASCADE,
  xung_ho text CHECK (xung_ho IS NULL OR xung_ho IN ('anh', 'chi', 'em', 'co', 'chu', 'bac', 'che', 'ong', 'ba', 'di', 'thay')),
  updated_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.tulix_user_prefs ENABLE ROW LEVEL SECURITY;
