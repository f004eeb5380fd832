-- Per-role statement time-outs, as on the hosted stack: a runaway request ends on its own instead
-- of holding a connection. The gateway applies the request roles' settings in each transaction
-- (a role switch alone would not); its own login role gets them at login.

ALTER ROLE anon SET statement_timeout = '3s';

ALTER ROLE authenticated SET statement_timeout = '8s';

ALTER ROLE authenticator SET statement_timeout = '8s';
