-- Row changes for the realtime hub. A trigger keeps each change in a table and sends only its id
-- over NOTIFY (payloads are capped at 8000 bytes; rows are not). The hub reads the change by id,
-- checks each subscriber's right to the row and prunes old rows itself.
-- Its functions, views, triggers, policies and grants are in definitions/08_realtime.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE app_private.realtime_changes (
  id           bigserial PRIMARY KEY,
  tbl          text NOT NULL,
  op           text NOT NULL,
  record       jsonb,
  old_record   jsonb,
  committed_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX realtime_changes_committed_at_idx ON app_private.realtime_changes (committed_at);
