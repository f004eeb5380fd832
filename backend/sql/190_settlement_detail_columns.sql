-- The settlement's own figures and people that the order detail view shows of a settled table:
-- its discount, its customer and the cashier who took the payment. The settlement function
-- writes them; members only read (the table's existing read policy covers the new columns).
SET LOCAL ROLE backend_owner;

ALTER TABLE public.payment_settlements
  ADD COLUMN IF NOT EXISTS discount numeric NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS customer_id uuid,
  ADD COLUMN IF NOT EXISTS cashier_staff_id uuid;
