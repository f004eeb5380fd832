-- Registration refuses what would make a broken account: a phone that, once normalised, is not
-- digits (a leading "+" aside), and a display name longer than renaming allows (50 characters).
-- Both answer codes whose message the sign-in screen shows as it is.
--
-- The checks live in the registration that takes a request key (012_request_keys.sql), which
-- replaces the unkeyed one on every database. Redefining the unkeyed signature here would add a
-- second overload, which a call by named arguments could no longer tell apart, so this step
-- only makes sure none is left.
SET LOCAL ROLE backend_owner;

DROP FUNCTION IF EXISTS public.register_user_account_v4(text, text, text);
