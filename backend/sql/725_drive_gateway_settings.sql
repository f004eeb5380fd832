-- The gateway does a store's Drive work for its members: it reads the store's service-account
-- key and root folder here, and only for someone who belongs to that store. The key never
-- leaves this function for anyone but the gateway's own login.
SET LOCAL ROLE backend_owner;

CREATE FUNCTION app_gateway.drive_settings(p_store uuid, p_user uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE
    WHEN NOT (EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = p_user)
              OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user))
      THEN jsonb_build_object('member', false)
    ELSE jsonb_build_object(
      'member', true,
      'service_account', (SELECT a.value FROM public.app_settings a
                          WHERE a.store_id = p_store AND a.key = 'drive_service_account'),
      'folder_id', (SELECT a.value FROM public.app_settings a
                    WHERE a.store_id = p_store AND a.key = 'drive_folder_id'))
  END
$$;
REVOKE EXECUTE ON FUNCTION app_gateway.drive_settings(uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app_gateway.drive_settings(uuid, uuid) TO authenticator;
