-- The sales figures of the dashboard and the report screen, read in one pass over indexed rows.
-- The device computes the very same figures from the raw rows when a function fails, so every
-- rule here (which payments count, rounding, labels, tie order) has its twin on the device.
-- Amounts are whole đồng rounded row by row, half away from zero, before they are summed.
-- Its functions, views, triggers, policies and grants are in definitions/19_reports.sql.

SET LOCAL ROLE backend_owner;

CREATE INDEX IF NOT EXISTS payment_settlements_store_created ON public.payment_settlements (store_id, created_at);

CREATE INDEX IF NOT EXISTS purchase_orders_store_created ON public.purchase_orders (store_id, created_at);

CREATE INDEX IF NOT EXISTS finance_records_store_auto_income ON public.finance_records (store_id, recorded_at)
  WHERE type = 'income' AND is_auto;
