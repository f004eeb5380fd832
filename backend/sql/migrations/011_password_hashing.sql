-- Passwords and PINs are hashed with bcrypt at cost 10 (the installation may raise it; test
-- databases lower it for speed). A hash of a lower cost is made again at the next good sign-in.
-- Its functions, views, triggers, policies and grants are in definitions/02_accounts.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE app_private.security_settings (
  id boolean PRIMARY KEY DEFAULT true CHECK (id),
  bcrypt_cost int NOT NULL DEFAULT 10 CHECK (bcrypt_cost BETWEEN 4 AND 15)
);

INSERT INTO app_private.security_settings DEFAULT VALUES;
