-- The assistant's answer log, and the raw-material flag its figure readers leave out of the
-- dish lists (an ingredient sold on a line is never a best or slow seller). The log is written
-- by the "tulix-chat" function only; owners read their own store's rows.
SET LOCAL ROLE backend_owner;

ALTER TABLE public.products ADD COLUMN IF NOT EXISTS is_raw_material boolean NOT NULL DEFAULT false;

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
CREATE INDEX IF NOT EXISTS tulix_answer_logs_store_created ON public.tulix_answer_logs (store_id, created_at);

ALTER TABLE public.tulix_answer_logs ENABLE ROW LEVEL SECURITY;
DROP POLICY IF EXISTS tulix_answer_logs_owner_read ON public.tulix_answer_logs;
CREATE POLICY tulix_answer_logs_owner_read ON public.tulix_answer_logs FOR SELECT TO authenticated
  USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_owner()));
GRANT SELECT ON public.tulix_answer_logs TO authenticated;
