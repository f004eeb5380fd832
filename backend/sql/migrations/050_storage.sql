-- Storage objects: the bytes live on disk under <storage root>/<bucket>/<name>; this table is
-- what the service trusts for existence, listing, type, owner and the store an object belongs to.
-- Its functions, views, triggers, policies and grants are in definitions/07_storage.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE app_private.storage_objects (
  bucket        text NOT NULL,
  name          text NOT NULL,
  id            uuid NOT NULL DEFAULT gen_random_uuid() UNIQUE,
  store_id      uuid,
  owner         uuid,
  content_type  text NOT NULL,
  size          bigint NOT NULL CHECK (size >= 0),
  cache_control text,
  created_at    timestamptz NOT NULL DEFAULT now(),
  updated_at    timestamptz NOT NULL DEFAULT now(),
  PRIMARY KEY (bucket, name)
);
