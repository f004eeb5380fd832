-- The cash book's own writes: devices insert manual rows only (automatic rows come from the
-- server's sale, settlement, stock and voucher functions), and a manual row leaves the book only
-- through the audited deletion, which keeps the row, who deleted it and why.
-- Its functions, views, triggers, policies and grants are in definitions/18_cash_book.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS app_private.finance_record_deletions (
  record_id uuid PRIMARY KEY,
  store_id uuid NOT NULL,
  "row" jsonb NOT NULL,
  reason text NOT NULL,
  deleted_by uuid,
  deleted_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS finance_record_deletions_store ON app_private.finance_record_deletions (store_id, deleted_at);
