-- The owner renames a member or sets a member's password. Both answer {ok:true} or
-- {ok:false, error} with the codes the device words: FORBIDDEN, OWNER_ONLY, SELF, TARGET_OWNER,
-- NOT_MEMBER, OTHER_STORES, NOT_ACTIVE, BAD_NAME, BAD_PASSWORD, TOO_MANY.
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

CREATE FUNCTION app_auth.record_store_token(p_user uuid, p_store uuid) RETURNS void
LANGUAGE sql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  INSERT INTO app_private.store_token_issues AS t (user_id, store_id) VALUES (p_user, p_store)
  ON CONFLICT (user_id, store_id) DO UPDATE SET last_issued_at = now()
$$;
GRANT EXECUTE ON FUNCTION app_auth.record_store_token(uuid, uuid) TO authenticator;

CREATE FUNCTION app_private.staff_fail(p_code text) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$ SELECT jsonb_build_object('ok', false, 'error', p_code) $$;

CREATE FUNCTION app_private.as_uuid(p text) RETURNS uuid
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN p::uuid;
EXCEPTION WHEN others THEN
  RETURN NULL;
END $$;

-- The checks both changes share, the input's own check (p_bad_input: its code, or NULL when the
-- input is fine) and the hourly limit; NULL when the owner may change this member's account now.
-- The account is shared by every store it works in, so a member of a store with another owner
-- is refused: this owner would change what that store sees too.
CREATE FUNCTION app_private.staff_account_refusal(p_store uuid, p_user uuid, p_bad_input text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_uid uuid := app.uid();
BEGIN
  IF v_uid IS NULL OR p_store IS NULL OR NOT app.is_member(p_store) THEN
    RETURN app_private.staff_fail('FORBIDDEN');
  END IF;
  IF NOT app.is_owner(p_store) THEN
    RETURN app_private.staff_fail('OWNER_ONLY');
  END IF;
  IF p_user = v_uid THEN
    RETURN app_private.staff_fail('SELF');
  END IF;
  IF EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user)
     OR EXISTS (SELECT 1 FROM public.store_members m
                WHERE m.store_id = p_store AND m.user_id = p_user AND m.is_owner) THEN
    RETURN app_private.staff_fail('TARGET_OWNER');
  END IF;
  IF p_user IS NULL OR NOT EXISTS (SELECT 1 FROM public.store_members m
                                   WHERE m.store_id = p_store AND m.user_id = p_user) THEN
    RETURN app_private.staff_fail('NOT_MEMBER');
  END IF;
  IF EXISTS (SELECT 1 FROM public.store_members m JOIN public.stores s ON s.id = m.store_id
             WHERE m.user_id = p_user AND s.owner_user_id <> v_uid)
     OR EXISTS (SELECT 1 FROM public.stores s WHERE s.owner_user_id = p_user) THEN
    RETURN app_private.staff_fail('OTHER_STORES');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM app_private.store_token_issues t
                 WHERE t.user_id = p_user AND t.store_id = p_store) THEN
    RETURN app_private.staff_fail('NOT_ACTIVE');
  END IF;
  IF p_bad_input IS NOT NULL THEN
    RETURN app_private.staff_fail(p_bad_input);
  END IF;
  -- Only changes about to be made count towards the limit.
  IF NOT app.hit_rate('staff_pw', v_uid::text, 10, interval '1 hour') THEN
    RETURN app_private.staff_fail('TOO_MANY');
  END IF;
  RETURN NULL;
END $$;

CREATE FUNCTION public.store_staff_set_name_v1(p_store text, p_user text, p_name text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user uuid := app_private.as_uuid(p_user);
  v_name text := app.trim_ws(coalesce(p_name, ''));
  v_refusal jsonb := app_private.staff_account_refusal(app_private.as_uuid(p_store), v_user,
    CASE WHEN char_length(v_name) NOT BETWEEN 2 AND 50 THEN 'BAD_NAME' END);
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  -- The name is the account's: every store of this owner shows it.
  UPDATE public.user_accounts SET display_name = v_name WHERE id = v_user;
  UPDATE public.store_members SET display_name = v_name WHERE user_id = v_user;
  UPDATE public.staff_members SET name = v_name, updated_at = app.now_ms() WHERE id = v_user;
  RETURN jsonb_build_object('ok', true);
END $$;

CREATE FUNCTION public.store_staff_set_password_v1(p_store text, p_user text, p_new_password text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user uuid := app_private.as_uuid(p_user);
  v_password text := app.trim_ws(coalesce(p_new_password, ''));
  -- bcrypt reads at most 72 bytes: a longer text would accept any password sharing them.
  v_refusal jsonb := app_private.staff_account_refusal(app_private.as_uuid(p_store), v_user,
    CASE WHEN char_length(v_password) NOT BETWEEN 8 AND 72 OR octet_length(v_password) > 72
         THEN 'BAD_PASSWORD' END);
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  INSERT INTO app_private.user_credentials AS c (user_id, password_hash, password_changed_at)
  VALUES (v_user, app_private.hash_secret(v_password), now())
  ON CONFLICT (user_id) DO UPDATE SET
    password_hash = EXCLUDED.password_hash, temp_password_hash = NULL, temp_password_expires_at = NULL,
    must_change_password = false, password_changed_at = now();
  -- Devices still signed in with the old password must sign in again.
  UPDATE app_private.refresh_tokens SET revoked_at = now() WHERE user_id = v_user AND revoked_at IS NULL;
  RETURN jsonb_build_object('ok', true);
END $$;

GRANT EXECUTE ON FUNCTION public.store_staff_set_name_v1(text, text, text),
  public.store_staff_set_password_v1(text, text, text) TO authenticated;
