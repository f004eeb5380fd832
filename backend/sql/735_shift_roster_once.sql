-- The roster looked the caller up once per shift: the planner folded the one-row subquery of
-- the caller's rights and the shop's point into the outer query, so every CASE of every row
-- called the membership and role functions again (about thirty calls a shift; a month of a
-- shop's shifts ran past the statement timeout). A materialized CTE is worked out once per read.
SET LOCAL ROLE backend_owner;

CREATE OR REPLACE VIEW public.staff_shift_roster WITH (security_barrier = true) AS
WITH c AS MATERIALIZED (
  SELECT app.uid() AS me, app.store_id() AS store, app.is_manager() AS sees_all, app.is_member() AS member,
         p.lat, p.lng, p.radius
  FROM (SELECT 1) one LEFT JOIN app.attendance_point() p ON true
)
SELECT s.id, s.user_id, s.store_id, s.clock_in, s.clock_out, s.source, s.note,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.photo_url END AS photo_url,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.latitude END AS latitude,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.longitude END AS longitude,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.address END AS address,
       CASE WHEN c.sees_all OR s.user_id = c.me THEN s.drive_file_id END AS drive_file_id,
       s.is_ot_approved, s.ot_reason, s.ot_approved_by, s.is_forgot_clockout, s.is_manager_overridden,
       s.override_reason, s.override_by, s.is_late, s.late_minutes, s.assignment_id,
       app.is_finite(s.latitude) AND app.is_finite(s.longitude) AS has_location,
       coalesce(app.is_finite(s.latitude) AND app.is_finite(s.longitude)
                AND c.lat IS NOT NULL AND c.lng IS NOT NULL
                AND app.distance_metres(s.latitude, s.longitude, c.lat, c.lng) > c.radius, false)
         AS off_location
FROM c JOIN public.staff_shifts s ON s.store_id = c.store
WHERE c.member;
