-- The smaller writes a member makes for themselves stay their own: a table's waiter is its
-- opener or a manager's choice, store notifications are the server's, a shift's photo is the one
-- taken at clock-in and its late marks are written once at clock-in, a bug report names only the
-- caller's own store and account.
SET LOCAL ROLE backend_owner;

-- A table session's waiter: the opener names themselves; moving a table to another waiter, or
-- taking one over, is a manager's.
CREATE FUNCTION app.ban_sessions_waiter_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() OR app.is_manager(NEW.store_id) THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NEW.waiter_id IS NOT NULL AND NEW.waiter_id IS DISTINCT FROM app.uid() THEN
      RAISE EXCEPTION 'WAITER_IS_THE_OPENER: a table is opened in the opener''s own name' USING ERRCODE = '42501';
    END IF;
  ELSIF NEW.waiter_id IS DISTINCT FROM OLD.waiter_id THEN
    RAISE EXCEPTION 'WAITER_MOVED_BY_MANAGER: only a manager gives a table to another waiter' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ban_sessions_waiter_guard() TO authenticated;
CREATE TRIGGER ban_sessions_waiter_guard BEFORE INSERT OR UPDATE ON public.ban_sessions
  FOR EACH ROW EXECUTE FUNCTION app.ban_sessions_waiter_guard();

-- Notifications come from the functions whose events they announce.
DROP POLICY notifications_insert ON public.notifications;
DROP POLICY notifications_update ON public.notifications;
REVOKE INSERT, UPDATE ON public.notifications FROM authenticated;

-- The clock-in photo is taken with the clock-in; the late marks are the clock-in's own, written
-- once within its first minutes.
CREATE FUNCTION app.staff_shifts_clock_in_marks() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'a shift keeps its id' USING ERRCODE = '42501';
  END IF;
  IF (NEW.photo_url, NEW.drive_file_id) IS DISTINCT FROM (OLD.photo_url, OLD.drive_file_id) THEN
    RAISE EXCEPTION 'a shift keeps the photo of its clock-in' USING ERRCODE = '42501';
  END IF;
  IF (NEW.is_late, NEW.late_minutes, NEW.assignment_id) IS DISTINCT FROM (OLD.is_late, OLD.late_minutes, OLD.assignment_id)
     AND NOT app.is_manager(OLD.store_id) AND now() > OLD.clock_in + interval '10 minutes' THEN
    RAISE EXCEPTION 'late marks are written once, while the shift is open' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.staff_shifts_clock_in_marks() TO authenticated;
CREATE TRIGGER staff_shifts_clock_in_marks BEFORE UPDATE ON public.staff_shifts
  FOR EACH ROW EXECUTE FUNCTION app.staff_shifts_clock_in_marks();

-- A bug report names the caller's own account and one of the caller's stores, or neither.
CREATE FUNCTION app.bug_report_names_own(p_user text, p_store text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT (p_user = '' OR p_user = app.uid()::text)
     AND (p_store = '' OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id::text = p_store AND app.is_member_any(s.id)))
$$;
REVOKE EXECUTE ON FUNCTION app.bug_report_names_own(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app.bug_report_names_own(text, text) TO anon, authenticated;
DROP POLICY bug_reports_insert ON public.bug_reports;
CREATE POLICY bug_reports_insert ON public.bug_reports FOR INSERT TO anon, authenticated
WITH CHECK (app.bug_report_names_own(user_id, store_id));
