-- The assistant's answer log, and the raw-material flag its figure readers leave out of the
-- dish lists (an ingredient sold on a line is never a best or slow seller). The log is written
-- by the "tulix-chat" function only; owners read their own store's rows.
-- Its functions, views, triggers, policies and grants are in definitions/23_assistant.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.tulix_answer_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  user_id uuid,
  mode text NOT NULL CHECK (mode IN ('answer', 'advice', 'transcript', 'log_only', 'feedback')),
  question text NOT NULL CHECK (char_length(question) <= 500),
  answer text CHECK (answer IS NULL OR char_length(answer) <= 8000),
  tool text,
  chunk_ids text[] NOT NULL DEFAULT '{}',
  pack_version int,
  blocked boolean NOT NULL DEFAULT false,
  cached boolean NOT NULL DEFAULT false,
  rating text CHECK (rating IS NULL OR rating IN ('up', 'down')),
  rating_reason text CHECK (rating_reason IS NULL OR char_length(rating_reason) <= 300),
  created_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.tulix_answer_logs ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS tulix_answer_logs_store_created ON public.tulix_answer_logs (store_id, created_at);
