-- Pay moves only by those who may give it: the owner, a manager, or an owner's explicit grant of a
-- pay key in the role editor. The payroll module alone shows a member their own payslip and their
-- own shifts, never another person's figures.
-- Its functions, views, triggers, policies and grants are in definitions/17_payroll.sql.

SET LOCAL ROLE backend_owner;

-- The role editor saved what it showed ticked, and it showed every pay key ticked for a role whose
-- modules hold "tinhluong": such a stored pay key is the editor's echo, not a choice, since the
-- owner could not have ticked a box that was already ticked. A pay key stored for a role without
-- that module could only have been ticked by hand, and it stays.
DO $$
DECLARE
  r record;
  v_kept jsonb;
BEGIN
  FOR r IN SELECT s.store_id, s.key, s.value, substr(s.key, length('action_perms_') + 1) AS suffix
             FROM public.app_settings s
            WHERE s.key LIKE 'action\_perms\_%' AND s.key NOT LIKE 'action\_perms\_deny\_%'
              AND s.value LIKE '%tinhluong.%' LOOP
    CONTINUE WHEN app.canonical_role(r.suffix) IN ('owner', 'manager')
               OR NOT 'tinhluong' = ANY (app.role_modules(r.store_id, r.suffix, NULL));
    BEGIN
      SELECT coalesce(jsonb_agg(e.k ORDER BY e.n), '[]'::jsonb) INTO v_kept
        FROM jsonb_array_elements_text(r.value::jsonb) WITH ORDINALITY AS e(k, n)
       WHERE e.k NOT LIKE 'tinhluong.%';
    EXCEPTION WHEN others THEN
      CONTINUE;  -- not a JSON array of texts: it grants nothing already
    END;
    UPDATE public.app_settings SET value = v_kept::text WHERE store_id = r.store_id AND key = r.key;
  END LOOP;
END $$;
