-- What the gateway itself (the authenticator login, outside any request role) may do to the
-- private tables of storage and realtime: these functions only, never the tables.
-- Its functions, views, triggers, policies and grants are in definitions/06_gateway_access.sql.

CREATE SCHEMA app_gateway AUTHORIZATION backend_owner;

REVOKE ALL ON SCHEMA app_gateway FROM PUBLIC;

SET LOCAL ROLE backend_owner;

GRANT USAGE ON SCHEMA app_gateway TO authenticator;
