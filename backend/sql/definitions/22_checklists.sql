-- Daily operations checklists and shift handovers.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.ops_task_templates TO authenticated;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.ops_daily_logs TO authenticated;

GRANT SELECT, INSERT ON public.ops_shift_handovers TO authenticated;

-- A template's role and shift are the store's own.
CREATE OR REPLACE FUNCTION app.ops_templates_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NEW.store_role_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.store_roles r WHERE r.id = NEW.store_role_id AND r.store_id = NEW.store_id) THEN
    RAISE EXCEPTION 'the role is not one of the store''s' USING ERRCODE = '23514';
  END IF;
  IF NEW.shift_config_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.store_shift_configs c WHERE c.id = NEW.shift_config_id AND c.store_id = NEW.store_id) THEN
    RAISE EXCEPTION 'the shift is not one of the store''s' USING ERRCODE = '23514';
  END IF;
  IF TG_OP = 'UPDATE' AND NEW.store_id IS DISTINCT FROM OLD.store_id THEN
    RAISE EXCEPTION 'a template stays in its store' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ops_templates_guard() TO authenticated;

DROP TRIGGER IF EXISTS ops_templates_guard ON public.ops_task_templates;
CREATE TRIGGER ops_templates_guard BEFORE INSERT OR UPDATE ON public.ops_task_templates
  FOR EACH ROW EXECUTE FUNCTION app.ops_templates_guard();

-- A log ticks off a template of its own store. Members: a new row is their own and pending; a
-- change of their own row is a completion (status, time, note, photo) and nothing else.
-- Runs as the caller: the owner role is the server's own writer, and a member sees only the
-- store's own templates.
CREATE OR REPLACE FUNCTION app.ops_daily_logs_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = public, pg_temp AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NOT EXISTS (SELECT 1 FROM public.ops_task_templates t
                   WHERE t.id = NEW.template_id AND t.store_id = NEW.store_id) THEN
      RAISE EXCEPTION 'the task is not one of the store''s' USING ERRCODE = '23514';
    END IF;
    IF NOT app.is_manager(NEW.store_id) THEN
      IF NEW.staff_id IS DISTINCT FROM app.uid() THEN
        RAISE EXCEPTION 'a member writes only their own checklist' USING ERRCODE = '42501';
      END IF;
      IF NEW.status IS DISTINCT FROM 'pending' OR NEW.completed_at IS NOT NULL
         OR NEW.proof_photo_url IS NOT NULL THEN
        RAISE EXCEPTION 'a new task starts pending' USING ERRCODE = '42501';
      END IF;
    END IF;
    RETURN NEW;
  END IF;
  IF NEW.store_id IS DISTINCT FROM OLD.store_id OR NEW.template_id IS DISTINCT FROM OLD.template_id
     OR NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'a task log stays with its task and store' USING ERRCODE = '42501';
  END IF;
  IF app.is_manager(OLD.store_id) THEN
    RETURN NEW;
  END IF;
  IF NEW.staff_id IS DISTINCT FROM OLD.staff_id OR NEW.log_date IS DISTINCT FROM OLD.log_date
     OR NEW.staff_name IS DISTINCT FROM OLD.staff_name OR NEW.created_at IS DISTINCT FROM OLD.created_at
     OR NEW.status IS DISTINCT FROM 'completed' THEN
    RAISE EXCEPTION 'a member only completes their own task' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ops_daily_logs_guard() TO authenticated;

DROP TRIGGER IF EXISTS ops_daily_logs_guard ON public.ops_daily_logs;
CREATE TRIGGER ops_daily_logs_guard BEFORE INSERT OR UPDATE ON public.ops_daily_logs
  FOR EACH ROW EXECUTE FUNCTION app.ops_daily_logs_guard();

-- The author and the time of a handover are the server's.
CREATE OR REPLACE FUNCTION app.ops_handovers_stamp() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF app.is_server_write() THEN
    RETURN NEW;
  END IF;
  NEW.created_by := app.uid();
  NEW.created_at := now();
  RETURN NEW;
END $$;
GRANT EXECUTE ON FUNCTION app.ops_handovers_stamp() TO authenticated;

DROP TRIGGER IF EXISTS ops_handovers_stamp ON public.ops_shift_handovers;
CREATE TRIGGER ops_handovers_stamp BEFORE INSERT ON public.ops_shift_handovers
  FOR EACH ROW EXECUTE FUNCTION app.ops_handovers_stamp();

DROP POLICY IF EXISTS ops_task_templates_read ON public.ops_task_templates;
CREATE POLICY ops_task_templates_read ON public.ops_task_templates FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS ops_task_templates_mgr_insert ON public.ops_task_templates;
CREATE POLICY ops_task_templates_mgr_insert ON public.ops_task_templates FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS ops_task_templates_mgr_update ON public.ops_task_templates;
CREATE POLICY ops_task_templates_mgr_update ON public.ops_task_templates FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS ops_task_templates_mgr_delete ON public.ops_task_templates;
CREATE POLICY ops_task_templates_mgr_delete ON public.ops_task_templates FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS ops_daily_logs_read ON public.ops_daily_logs;
CREATE POLICY ops_daily_logs_read ON public.ops_daily_logs FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS ops_daily_logs_insert ON public.ops_daily_logs;
CREATE POLICY ops_daily_logs_insert ON public.ops_daily_logs FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND (staff_id = (SELECT app.uid()) OR (SELECT app.is_manager())));

DROP POLICY IF EXISTS ops_daily_logs_update ON public.ops_daily_logs;
CREATE POLICY ops_daily_logs_update ON public.ops_daily_logs FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
       AND (staff_id = (SELECT app.uid()) OR (SELECT app.is_manager())))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member())
            AND (staff_id = (SELECT app.uid()) OR (SELECT app.is_manager())));

DROP POLICY IF EXISTS ops_daily_logs_mgr_delete ON public.ops_daily_logs;
CREATE POLICY ops_daily_logs_mgr_delete ON public.ops_daily_logs FOR DELETE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS ops_shift_handovers_read ON public.ops_shift_handovers;
CREATE POLICY ops_shift_handovers_read ON public.ops_shift_handovers FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS ops_shift_handovers_insert ON public.ops_shift_handovers;
CREATE POLICY ops_shift_handovers_insert ON public.ops_shift_handovers FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

SELECT app.realtime_publish('public.ops_task_templates');

SELECT app.realtime_publish('public.ops_daily_logs');
