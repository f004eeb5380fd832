-- A refresh whose answer was lost must not log the device out. The rotated token keeps its 409
-- for 30 s (a parallel refresh of the device won); after that, while its successor pair is
-- unused (successor refresh token never presented, successor store token never seen), it is
-- answered again with that same successor refresh token and a freshly signed store token. The
-- successor is derived from the token it replaces with a key of this database, so it is never
-- stored in the clear.
-- Its functions, views, triggers, policies and grants are in definitions/05_auth_tokens.sql.

SET LOCAL ROLE backend_owner;

CREATE UNIQUE INDEX refresh_tokens_parent_idx ON app_private.refresh_tokens (parent_id) WHERE parent_id IS NOT NULL;

CREATE INDEX refresh_tokens_access_jtis_idx ON app_private.refresh_tokens USING gin (access_jtis);

CREATE TABLE app_private.refresh_key (
  id boolean PRIMARY KEY DEFAULT true CHECK (id),
  key bytea NOT NULL
);

INSERT INTO app_private.refresh_key (key) VALUES (extensions.gen_random_bytes(32));
