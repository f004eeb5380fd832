-- The "tulix-chat" function's database side: its rate bucket, its log row, and the replies a test
-- scripts for the local answer engine (only a superuser writes that table; it is empty in use).
-- Its functions, views, triggers, policies and grants are in definitions/23_assistant.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS app_private.tulix_scripted_replies (
  id bigserial PRIMARY KEY,
  kind text NOT NULL CHECK (kind IN ('refusal', 'cached', 'empty', 'text', 'delay')),
  answer text,
  delay_ms int NOT NULL DEFAULT 0 CHECK (delay_ms BETWEEN 0 AND 60000)
);
