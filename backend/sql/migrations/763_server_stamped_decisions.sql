-- Decisions carry their decider: the user id from the token, in a column of its own beside the
-- shown name, written only by the server. A member below manager never decides their own shift,
-- and the cancellation and permission records are written only by the server functions that do
-- what they record (the role editor's own record by the people who edit roles).
-- Its functions, views, triggers, policies and grants are in definitions/16_attendance.sql.

SET LOCAL ROLE backend_owner;

ALTER TABLE public.staff_shifts
  ADD COLUMN ot_approved_by_id uuid,
  ADD COLUMN override_by_id uuid;
