-- The owner renames a member or sets a member's password. Both answer {ok:true} or
-- {ok:false, error} with the codes the device words: FORBIDDEN, OWNER_ONLY, SELF, TARGET_OWNER,
-- NOT_MEMBER, OTHER_STORES, NOT_ACTIVE, BAD_NAME, BAD_PASSWORD, TOO_MANY.
-- Its functions, views, triggers, policies and grants are in definitions/03_staff.sql.

SET LOCAL ROLE backend_owner;

-- Which member was ever given a store token for which store: the gateway records every issue.
-- A member who never signed in to the store has not claimed the account there.
CREATE TABLE app_private.store_token_issues (
  user_id uuid NOT NULL REFERENCES public.user_accounts (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  first_issued_at timestamptz NOT NULL DEFAULT now(),
  last_issued_at timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (user_id, store_id)
);
