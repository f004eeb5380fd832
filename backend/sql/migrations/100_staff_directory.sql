-- The staff directory and the manager's role change and removal of a member.
-- Its functions, views, triggers, policies and grants are in definitions/03_staff.sql.

SET LOCAL ROLE backend_owner;

CREATE FUNCTION app.now_ms() RETURNS bigint
LANGUAGE sql STABLE AS $$ SELECT (extract(epoch FROM now()) * 1000)::bigint $$;
