-- Accounts, stores and memberships: registration, sign-in checks, passwords, store creation and joining.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

GRANT SELECT ON public.user_accounts TO authenticated;

DROP TRIGGER IF EXISTS user_accounts_touch ON public.user_accounts;
CREATE TRIGGER user_accounts_touch BEFORE UPDATE ON public.user_accounts
  FOR EACH ROW EXECUTE FUNCTION app.touch_updated_at();

GRANT SELECT ON public.stores TO authenticated;
GRANT UPDATE (name) ON public.stores TO authenticated;

GRANT SELECT ON public.store_members TO authenticated;
GRANT UPDATE (role, modules, shift_config_id) ON public.store_members TO authenticated;

-- Membership helpers: SECURITY DEFINER so that policies on store_members can use them
-- without recursing into their own policy.

-- The token's store only: a token of store A is never a member of store B, and a removed
-- member's token stops at once.
CREATE OR REPLACE FUNCTION app.is_member(p_store uuid DEFAULT app.store_id()) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(
    p_store = app.store_id() AND app.uid() IS NOT NULL AND (
      EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = app.uid())
      OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = app.uid())),
    false)
$$;
GRANT EXECUTE ON FUNCTION app.is_member(uuid) TO anon, authenticated;

-- Any store of the account, whatever store the token names (log lines queued under an
-- earlier store).
CREATE OR REPLACE FUNCTION app.is_member_any(p_store uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(app.uid() IS NOT NULL AND (
      EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = app.uid())
      OR EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = app.uid())),
    false)
$$;
GRANT EXECUTE ON FUNCTION app.is_member_any(uuid) TO anon, authenticated;

CREATE OR REPLACE FUNCTION app.member_role(p_store uuid DEFAULT app.store_id()) RETURNS text
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT CASE
    WHEN NOT app.is_member(p_store) THEN NULL
    WHEN EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = app.uid())
      THEN 'owner'
    ELSE (SELECT CASE WHEN m.is_owner THEN 'owner' ELSE app.canonical_role(m.role) END
          FROM public.store_members m WHERE m.store_id = p_store AND m.user_id = app.uid())
  END
$$;
GRANT EXECUTE ON FUNCTION app.member_role(uuid) TO anon, authenticated;

CREATE OR REPLACE FUNCTION app.is_owner(p_store uuid DEFAULT app.store_id()) RETURNS boolean
LANGUAGE sql STABLE AS $$ SELECT coalesce(app.member_role(p_store) = 'owner', false) $$;
GRANT EXECUTE ON FUNCTION app.is_owner(uuid) TO anon, authenticated;

CREATE OR REPLACE FUNCTION app.is_manager(p_store uuid DEFAULT app.store_id()) RETURNS boolean
LANGUAGE sql STABLE AS $$ SELECT coalesce(app.member_role(p_store) IN ('owner', 'manager'), false) $$;
GRANT EXECUTE ON FUNCTION app.is_manager(uuid) TO anon, authenticated;

DROP POLICY IF EXISTS user_accounts_read ON public.user_accounts;
CREATE POLICY user_accounts_read ON public.user_accounts FOR SELECT TO authenticated
USING (
  id = (SELECT app.uid())
  OR ((SELECT app.is_member()) AND (
    EXISTS (SELECT 1 FROM public.store_members m
            WHERE m.user_id = user_accounts.id AND m.store_id = (SELECT app.store_id()))
    OR EXISTS (SELECT 1 FROM public.stores s
               WHERE s.owner_user_id = user_accounts.id AND s.id = (SELECT app.store_id()))))
);

-- The store list reads across the account's stores; the token's own store stays readable so a
-- device can tell that its membership is gone.
DROP POLICY IF EXISTS stores_read ON public.stores;
CREATE POLICY stores_read ON public.stores FOR SELECT TO authenticated
USING (
  owner_user_id = (SELECT app.uid())
  OR id = (SELECT app.store_id())
  OR EXISTS (SELECT 1 FROM public.store_members m
             WHERE m.store_id = stores.id AND m.user_id = (SELECT app.uid()))
);

DROP POLICY IF EXISTS stores_rename ON public.stores;
CREATE POLICY stores_rename ON public.stores FOR UPDATE TO authenticated
USING (id = (SELECT app.store_id()) AND (SELECT app.is_manager()))
WITH CHECK (id = (SELECT app.store_id()) AND (SELECT app.is_manager()));

DROP POLICY IF EXISTS store_members_read ON public.store_members;
CREATE POLICY store_members_read ON public.store_members FOR SELECT TO authenticated
USING (
  user_id = (SELECT app.uid())
  OR (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()))
);

-- Direct role edits follow the role function's rules: never the owner's row, never to owner,
-- and only the owner touches a manager (row or new role).
CREATE OR REPLACE FUNCTION app.store_member_editable(p_store uuid, p_user uuid, p_is_owner boolean, p_role text)
RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_store = app.store_id()
    AND app.is_manager(p_store)
    AND NOT p_is_owner
    AND NOT EXISTS (SELECT 1 FROM public.stores s WHERE s.id = p_store AND s.owner_user_id = p_user)
    AND app.canonical_role(p_role) <> 'owner'
    AND (app.canonical_role(p_role) <> 'manager' OR app.is_owner(p_store))
$$;
GRANT EXECUTE ON FUNCTION app.store_member_editable(uuid,uuid,boolean,text) TO authenticated;

DROP POLICY IF EXISTS store_members_edit ON public.store_members;
CREATE POLICY store_members_edit ON public.store_members FOR UPDATE TO authenticated
USING (app.store_member_editable(store_id, user_id, is_owner, role))
WITH CHECK (app.store_member_editable(store_id, user_id, is_owner, role));

CREATE OR REPLACE FUNCTION app_private.secret_matches(p_secret text, p_hash text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT p_hash IS NOT NULL AND extensions.crypt(p_secret, p_hash) = p_hash
$$;

-- 'ok', 'must_change' (a valid temporary password, or the password while a change is due),
-- 'temp_expired' or 'wrong'.
CREATE OR REPLACE FUNCTION app_private.password_outcome(p_user uuid, p_password text) RETURNS text
LANGUAGE plpgsql STABLE AS $$
DECLARE
  c app_private.user_credentials;
BEGIN
  SELECT * INTO c FROM app_private.user_credentials WHERE user_id = p_user;
  IF NOT FOUND THEN
    RETURN 'wrong';
  END IF;
  IF app_private.secret_matches(p_password, c.password_hash) THEN
    RETURN CASE WHEN c.must_change_password THEN 'must_change' ELSE 'ok' END;
  END IF;
  IF app_private.secret_matches(p_password, c.temp_password_hash) THEN
    RETURN CASE WHEN c.temp_password_expires_at IS NOT NULL AND c.temp_password_expires_at <= now()
                THEN 'temp_expired' ELSE 'must_change' END;
  END IF;
  RETURN 'wrong';
END $$;

-- Shared by the sign-in function and the token endpoint: the rate limit counts failures per
-- phone in p_bucket (10 per 15 minutes). Answers {outcome, user_id, display_name, phone}, outcome
-- one of ok, must_change, temp_expired, wrong, not_found, empty, rate_limited.
CREATE OR REPLACE FUNCTION app_private.check_credentials(p_bucket text, p_phone text, p_password text)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_phone text := app.normalize_phone(p_phone);
  v_password text := app.trim_ws(coalesce(p_password, ''));
  v_user public.user_accounts;
  v_outcome text;
BEGIN
  IF v_phone = '' OR v_password = '' THEN
    RETURN jsonb_build_object('outcome', 'empty');
  END IF;
  IF app.rate_exceeded(p_bucket, v_phone, 10, interval '15 minutes') THEN
    RETURN jsonb_build_object('outcome', 'rate_limited');
  END IF;
  SELECT * INTO v_user FROM public.user_accounts WHERE phone = v_phone;
  IF NOT FOUND THEN
    PERFORM app.hit_rate(p_bucket, v_phone, 10, interval '15 minutes');
    RETURN jsonb_build_object('outcome', 'not_found');
  END IF;
  v_outcome := app_private.password_outcome(v_user.id, v_password);
  IF v_outcome = 'wrong' THEN
    PERFORM app.hit_rate(p_bucket, v_phone, 10, interval '15 minutes');
  ELSIF v_outcome = 'ok' THEN
    UPDATE app_private.user_credentials SET password_hash = app_private.hash_secret(v_password)
    WHERE user_id = v_user.id AND app_private.needs_rehash(password_hash);
  END IF;
  RETURN jsonb_build_object('outcome', v_outcome, 'user_id', v_user.id,
                            'display_name', v_user.display_name, 'phone', v_user.phone);
END $$;

CREATE OR REPLACE FUNCTION app_private.fail(p_code text, p_message text) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('success', false, 'error_code', p_code, 'message', p_message)
$$;

CREATE OR REPLACE FUNCTION app_private.rate_limit_message() RETURNS text
LANGUAGE sql IMMUTABLE AS $$ SELECT 'Bạn đã thử quá nhiều lần. Vui lòng thử lại sau ít phút.' $$;

-- Memberships first, then owned stores not listed.
CREATE OR REPLACE FUNCTION app_private.stores_of(p_user uuid) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT coalesce(jsonb_agg(x.obj ORDER BY x.ord, x.created_at, x.store_id), '[]'::jsonb)
  FROM (
    SELECT 0 AS ord, m.created_at, s.id AS store_id,
           jsonb_build_object('store_id', s.id, 'store_name', s.name, 'store_code', s.store_code,
                              'role', m.role, 'is_owner', m.is_owner) AS obj
    FROM public.store_members m JOIN public.stores s ON s.id = m.store_id
    WHERE m.user_id = p_user
    UNION ALL
    SELECT 1, s.created_at, s.id,
           jsonb_build_object('store_id', s.id, 'store_name', s.name, 'store_code', s.store_code,
                              'role', 'owner', 'is_owner', true)
    FROM public.stores s
    WHERE s.owner_user_id = p_user
      AND NOT EXISTS (SELECT 1 FROM public.store_members m WHERE m.store_id = s.id AND m.user_id = p_user)
  ) x
$$;

CREATE OR REPLACE FUNCTION public.verify_user_login_v4(p_phone text, p_password text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v jsonb := app_private.check_credentials('login', p_phone, p_password);
BEGIN
  CASE v ->> 'outcome'
    WHEN 'empty' THEN
      RETURN app_private.fail('INVALID_CREDENTIALS', 'Số điện thoại hoặc mật khẩu không chính xác.');
    WHEN 'rate_limited' THEN
      RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
    WHEN 'not_found' THEN
      RETURN app_private.fail('USER_NOT_FOUND', 'Số điện thoại chưa được đăng ký.');
    WHEN 'wrong' THEN
      RETURN app_private.fail('WRONG_PASSWORD', 'Mật khẩu không chính xác.');
    WHEN 'must_change' THEN
      RETURN app_private.fail('MUST_CHANGE_PASSWORD', 'Vui lòng đặt mật khẩu mới trước khi đăng nhập.');
    WHEN 'temp_expired' THEN
      RETURN app_private.fail('TEMP_PASSWORD_EXPIRED', 'Mật khẩu tạm đã hết hạn. Vui lòng liên hệ chủ quán để được cấp lại.');
    ELSE
      RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đăng nhập thành công.',
        'user_id', v -> 'user_id', 'display_name', v -> 'display_name', 'phone', v -> 'phone',
        'stores', app_private.stores_of((v ->> 'user_id')::uuid));
  END CASE;
END $$;
GRANT EXECUTE ON FUNCTION verify_user_login_v4(text,text) TO anon, authenticated;

CREATE OR REPLACE FUNCTION public.update_my_display_name_v4(p_display_name text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_name text := app.trim_ws(coalesce(p_display_name, ''));
BEGIN
  IF v_uid IS NULL OR NOT EXISTS (SELECT 1 FROM public.user_accounts WHERE id = v_uid) THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  IF char_length(v_name) < 1 OR char_length(v_name) > 50 THEN
    RETURN app_private.fail('INVALID_NAME', 'Tên hiển thị phải từ 1 đến 50 ký tự.');
  END IF;
  UPDATE public.user_accounts SET display_name = v_name WHERE id = v_uid;
  UPDATE public.store_members SET display_name = v_name WHERE user_id = v_uid;
  UPDATE public.staff_members SET name = v_name, updated_at = app.now_ms()
  WHERE id = v_uid AND name IS DISTINCT FROM v_name;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đã đổi tên hiển thị',
                            'display_name', v_name);
END $$;
GRANT EXECUTE ON FUNCTION update_my_display_name_v4(text) TO authenticated;

CREATE OR REPLACE FUNCTION public.has_user_quick_pin_v4() RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  RETURN jsonb_build_object('success', true, 'has_quick_pin',
    EXISTS (SELECT 1 FROM app_private.user_credentials WHERE user_id = v_uid AND quick_pin_hash IS NOT NULL));
END $$;
GRANT EXECUTE ON FUNCTION has_user_quick_pin_v4() TO authenticated;

CREATE OR REPLACE FUNCTION public.set_user_quick_pin_v4(p_pin text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_pin text := app.trim_ws(coalesce(p_pin, ''));
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  IF v_pin !~ '^[0-9]{6}$' THEN
    RETURN app_private.fail('INVALID_PIN', 'Mã PIN phải gồm đúng 6 chữ số.');
  END IF;
  UPDATE app_private.user_credentials SET quick_pin_hash = app_private.hash_secret(v_pin)
  WHERE user_id = v_uid;
  IF NOT FOUND THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đã lưu mã PIN.');
END $$;
GRANT EXECUTE ON FUNCTION set_user_quick_pin_v4(text) TO authenticated;

-- The approver is an owner or manager of the store whose PIN matches, not the caller.
CREATE OR REPLACE FUNCTION public.verify_manager_quick_pin_v4(p_store_id uuid, p_pin text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_pin text := app.trim_ws(coalesce(p_pin, ''));
  v_subject text := app.uid()::text || ':' || p_store_id::text;
  v_id uuid;
  v_name text;
  v_approval uuid;
  v_candidate record;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('FORBIDDEN', 'Bạn không thuộc quán này.');
  END IF;
  IF v_pin !~ '^[0-9]{6}$' THEN
    RETURN app_private.fail('INVALID_PIN', 'Mã PIN phải gồm đúng 6 chữ số.');
  END IF;
  IF app.rate_exceeded('pin', v_subject, 5, interval '15 minutes') THEN
    RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
  END IF;
  -- bcrypt runs only on the store's approvers, never across every account.
  FOR v_candidate IN
    SELECT c.user_id, c.quick_pin_hash
    FROM app_private.user_credentials c
    WHERE c.quick_pin_hash IS NOT NULL
      AND c.user_id IN (SELECT s.owner_user_id FROM public.stores s WHERE s.id = p_store_id
                        UNION
                        SELECT m.user_id FROM public.store_members m
                        WHERE m.store_id = p_store_id
                          AND (m.is_owner OR app.canonical_role(m.role) IN ('owner', 'manager')))
    ORDER BY c.user_id
  LOOP
    IF app_private.secret_matches(v_pin, v_candidate.quick_pin_hash) THEN
      v_id := v_candidate.user_id;
      IF app_private.needs_rehash(v_candidate.quick_pin_hash) THEN
        UPDATE app_private.user_credentials SET quick_pin_hash = app_private.hash_secret(v_pin) WHERE user_id = v_id;
      END IF;
      EXIT;
    END IF;
  END LOOP;
  IF v_id IS NULL THEN
    PERFORM app.hit_rate('pin', v_subject, 5, interval '15 minutes');
    RETURN app_private.fail('WRONG_PIN', 'Mã PIN không đúng.');
  END IF;
  SELECT coalesce(nullif(app.trim_ws(sm.name), ''), nullif(app.trim_ws(m.display_name), ''), a.display_name)
  INTO v_name
  FROM public.user_accounts a
  LEFT JOIN public.store_members m ON m.store_id = p_store_id AND m.user_id = a.id
  LEFT JOIN public.staff_members sm ON sm.store_id = p_store_id AND sm.id = a.id
  WHERE a.id = v_id;
  -- The approval the caller may spend once, within two minutes, on a change that needs a manager.
  INSERT INTO app_private.manager_approvals (store_id, manager_id, manager_name, caller_id)
  VALUES (p_store_id, v_id, v_name, app.uid())
  RETURNING id INTO v_approval;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'manager_id', v_id,
                            'manager_name', v_name, 'approval_id', v_approval);
END $$;
GRANT EXECUTE ON FUNCTION verify_manager_quick_pin_v4(uuid,text) TO authenticated;

-- "MV-" and four of A-Z0-9, drawn without modulo bias.
CREATE OR REPLACE FUNCTION app_private.random_store_code() RETURNS text
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_alphabet constant text := 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789';
  v_code text := 'MV-';
  v_byte int;
BEGIN
  WHILE char_length(v_code) < 7 LOOP
    v_byte := get_byte(extensions.gen_random_bytes(1), 0);
    IF v_byte < 252 THEN
      v_code := v_code || substr(v_alphabet, v_byte % 36 + 1, 1);
    END IF;
  END LOOP;
  RETURN v_code;
END $$;

CREATE OR REPLACE FUNCTION app_private.seed_store_defaults(p_store uuid) RETURNS void
LANGUAGE sql VOLATILE AS $$
  INSERT INTO public.finance_categories (store_id, name, type, icon, is_system) VALUES
    (p_store, 'Doanh thu bán hàng', 'income', '🛒', true),
    (p_store, 'Thu khác', 'income', '💰', false),
    (p_store, 'Nhập hàng', 'expense', '📦', true),
    (p_store, 'Điện - Nước', 'expense', '💡', false),
    (p_store, 'Thuê mặt bằng', 'expense', '🏠', false),
    (p_store, 'Lương nhân viên', 'expense', '👷', false),
    (p_store, 'Marketing', 'expense', '📣', false),
    (p_store, 'Chi khác', 'expense', '💸', false);
  INSERT INTO public.app_settings (store_id, key, value) VALUES
    (p_store, 'loyalty_rate', '10000'),
    (p_store, 'receipt_enabled', 'false'),
    (p_store, 'tax_rate', '0'),
    (p_store, 'module_config_v2', '["pos","report","finance","kho"]');
  INSERT INTO public.store_roles (store_id, name, icon, color, modules, sort_order) VALUES
    (p_store, 'Thu ngân', 'point_of_sale', '#1E40AF', '["pos","ban","report"]', 0),
    (p_store, 'Nhân viên', 'person', '#065F46', '["ban"]', 1),
    (p_store, 'Bếp', 'kitchen', '#92400E', '["kitchen","ban"]', 2);
$$;

CREATE OR REPLACE FUNCTION public.join_store_by_code_v4(p_store_code text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_code text := upper(app.trim_ws(coalesce(p_store_code, '')));
  v_account public.user_accounts;
  v_store public.stores;
  v_member public.store_members;
BEGIN
  SELECT * INTO v_account FROM public.user_accounts WHERE id = v_uid;
  IF v_uid IS NULL OR NOT FOUND OR NOT app.is_onboarding() THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Phiên đăng ký đã hết hạn. Vui lòng đăng nhập lại để tham gia quán.');
  END IF;
  IF v_code !~ '^MV-[A-Z0-9]{4}$' THEN
    RETURN app_private.fail('INVALID_STORE_CODE', 'Mã quán không đúng định dạng (Ví dụ: MV-ABCD).');
  END IF;
  -- Codes are short enough to guess: every lookup counts.
  IF NOT app.hit_rate('join_code', v_uid::text, 10, interval '1 hour') THEN
    RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
  END IF;
  SELECT * INTO v_store FROM public.stores WHERE store_code = v_code;
  IF NOT FOUND THEN
    RETURN app_private.fail('STORE_NOT_FOUND', 'Không tìm thấy quán với mã này.');
  END IF;
  INSERT INTO public.store_members (store_id, user_id, role, is_owner, display_name)
  VALUES (v_store.id, v_uid, CASE WHEN v_store.owner_user_id = v_uid THEN 'owner' ELSE 'waiter' END,
          v_store.owner_user_id = v_uid, v_account.display_name)
  ON CONFLICT (store_id, user_id) DO NOTHING;
  SELECT * INTO v_member FROM public.store_members WHERE store_id = v_store.id AND user_id = v_uid;
  RETURN jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Tham gia quán thành công.',
                            'store_id', v_store.id, 'store_code', v_store.store_code,
                            'store_name', v_store.name, 'role', v_member.role,
                            'is_owner', v_member.is_owner);
END $$;
GRANT EXECUTE ON FUNCTION join_store_by_code_v4(text) TO authenticated;

CREATE OR REPLACE FUNCTION app_private.bcrypt_cost() RETURNS int
LANGUAGE sql STABLE AS $$
  SELECT coalesce((SELECT bcrypt_cost FROM app_private.security_settings), 10)
$$;

CREATE OR REPLACE FUNCTION app_private.hash_secret(p_secret text) RETURNS text
LANGUAGE sql VOLATILE AS $$
  SELECT extensions.crypt(p_secret, extensions.gen_salt('bf', app_private.bcrypt_cost()))
$$;

-- The cost a bcrypt hash was made with ("$2a$06$..." is 6); 0 for anything else.
CREATE OR REPLACE FUNCTION app_private.hash_cost(p_hash text) RETURNS int
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce((substring(p_hash FROM '^\$2[abxy]?\$([0-9]{2})\$'))::int, 0)
$$;

CREATE OR REPLACE FUNCTION app_private.needs_rehash(p_hash text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT p_hash IS NOT NULL AND app_private.hash_cost(p_hash) < app_private.bcrypt_cost()
$$;

-- The kept answer of (scope, subject, key) after taking the key's lock for this transaction,
-- or NULL. The subject is the store, the account, or for anonymous calls a value derived from
-- the phone, so that a key alone never replays someone else's answer.
CREATE OR REPLACE FUNCTION app_private.replay(p_scope text, p_subject uuid, p_key text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE AS $$
DECLARE
  v_result jsonb;
BEGIN
  PERFORM pg_advisory_xact_lock(hashtextextended(p_scope || ':' || p_subject::text || ':' || p_key, 0));
  SELECT result INTO v_result FROM app_private.idempotency
  WHERE scope = p_scope AND store_id = p_subject AND key = p_key;
  RETURN CASE WHEN v_result IS NULL THEN NULL ELSE v_result || jsonb_build_object('is_replay', true) END;
END $$;

CREATE OR REPLACE FUNCTION app_private.remember(p_scope text, p_subject uuid, p_key text, p_result jsonb) RETURNS jsonb
LANGUAGE sql VOLATILE AS $$
  INSERT INTO app_private.idempotency (scope, store_id, key, result)
  VALUES (p_scope, p_subject, p_key, p_result)
  ON CONFLICT DO NOTHING;
  SELECT p_result;
$$;

-- A usable key (trimmed, 1 to 200 characters) or NULL.
CREATE OR REPLACE FUNCTION app_private.request_key(p_key text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN char_length(app.trim_ws(coalesce(p_key, ''))) BETWEEN 1 AND 200
              THEN app.trim_ws(p_key) END
$$;

CREATE OR REPLACE FUNCTION app_private.phone_subject(p_phone text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$ SELECT md5('phone:' || p_phone)::uuid $$;

-- The address the request came from, as the gateway (or the hosted edge) put it into the
-- request headers; NULL outside a request.
CREATE OR REPLACE FUNCTION app.client_address() RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT nullif(app.trim_ws(split_part(
    coalesce(nullif(current_setting('request.headers', true), '')::json ->> 'x-forwarded-for', ''), ',', 1)), '')
$$;
GRANT EXECUTE ON FUNCTION app.client_address() TO anon, authenticated;

CREATE OR REPLACE FUNCTION public.create_store_with_owner_v4(p_store_name text, p_request_key text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_name text := app.trim_ws(coalesce(p_store_name, ''));
  v_key text := app_private.request_key(p_request_key);
  v_account public.user_accounts;
  v_store public.stores;
  v_try int := 0;
  v_replay jsonb;
  v_answer jsonb;
BEGIN
  SELECT * INTO v_account FROM public.user_accounts WHERE id = v_uid;
  IF v_uid IS NULL OR NOT FOUND THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Phiên đăng nhập không hợp lệ. Vui lòng đăng nhập lại.');
  END IF;
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('create_store', v_uid, v_key);
    IF v_replay IS NOT NULL THEN
      RETURN v_replay;
    END IF;
  END IF;
  IF char_length(v_name) < 1 OR char_length(v_name) > 80 THEN
    RETURN app_private.fail('INVALID_STORE_NAME', 'Tên quán phải từ 1 đến 80 ký tự.');
  END IF;
  LOOP
    v_try := v_try + 1;
    BEGIN
      INSERT INTO public.stores (name, store_code, owner_user_id)
      VALUES (v_name, app_private.random_store_code(), v_uid)
      RETURNING * INTO v_store;
      EXIT;
    EXCEPTION WHEN unique_violation THEN
      IF v_try >= 50 THEN
        RAISE;
      END IF;
    END;
  END LOOP;
  INSERT INTO public.store_members (store_id, user_id, role, is_owner, display_name)
  VALUES (v_store.id, v_uid, 'owner', true, v_account.display_name);
  PERFORM app_private.seed_store_defaults(v_store.id);
  v_answer := jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Tạo quán thành công.',
                                 'store_id', v_store.id, 'store_code', v_store.store_code,
                                 'store_name', v_store.name);
  IF v_key IS NOT NULL THEN
    PERFORM app_private.remember('create_store', v_uid, v_key, v_answer);
  END IF;
  RETURN v_answer;
END $$;
GRANT EXECUTE ON FUNCTION create_store_with_owner_v4(text,text) TO authenticated;

CREATE OR REPLACE FUNCTION public.register_user_account_v4(p_phone text, p_password text, p_display_name text,
                                                p_request_key text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_phone text := app.normalize_phone(p_phone);
  v_password text := app.trim_ws(coalesce(p_password, ''));
  v_name text := app.trim_ws(coalesce(p_display_name, ''));
  v_key text := app_private.request_key(p_request_key);
  v_address text := app.client_address();
  v_id uuid;
  v_replay jsonb;
  v_answer jsonb;
BEGIN
  IF char_length(v_phone) < 8 OR v_phone !~ '^\+?[0-9]+$' THEN
    RETURN app_private.fail('INVALID_PHONE', 'Số điện thoại không hợp lệ.');
  END IF;
  IF char_length(v_password) < 8 THEN
    RETURN app_private.fail('PASSWORD_TOO_SHORT', 'Mật khẩu phải từ 8 ký tự trở lên.');
  END IF;
  IF v_name = '' THEN
    RETURN app_private.fail('NAME_REQUIRED', 'Vui lòng nhập tên của bạn.');
  END IF;
  IF char_length(v_name) > 50 THEN
    RETURN app_private.fail('NAME_REQUIRED', 'Tên hiển thị phải từ 1 đến 50 ký tự.');
  END IF;
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('register', app_private.phone_subject(v_phone), v_key);
    IF v_replay IS NOT NULL THEN
      RETURN v_replay;
    END IF;
  END IF;
  IF app.rate_exceeded('login', v_phone, 10, interval '15 minutes')
     OR (v_address IS NOT NULL AND NOT app.hit_rate('register_ip', v_address, 20, interval '1 hour')) THEN
    RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
  END IF;
  BEGIN
    INSERT INTO public.user_accounts (phone, display_name) VALUES (v_phone, v_name) RETURNING id INTO v_id;
  EXCEPTION WHEN unique_violation THEN
    PERFORM app.hit_rate('login', v_phone, 10, interval '15 minutes');
    RETURN app_private.fail('PHONE_ALREADY_EXISTS', 'Số điện thoại này đã có tài khoản. Vui lòng đăng nhập.');
  END;
  INSERT INTO app_private.user_credentials (user_id, password_hash, password_changed_at)
  VALUES (v_id, app_private.hash_secret(v_password), now());
  v_answer := jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đăng ký thành công.',
                                 'user_id', v_id, 'phone', v_phone, 'display_name', v_name);
  IF v_key IS NOT NULL THEN
    PERFORM app_private.remember('register', app_private.phone_subject(v_phone), v_key, v_answer);
  END IF;
  RETURN v_answer;
END $$;
GRANT EXECUTE ON FUNCTION register_user_account_v4(text,text,text,text) TO anon, authenticated;

-- A replay also needs the new password to be the one now set.
CREATE OR REPLACE FUNCTION public.change_temp_password_v1(p_phone text, p_temp_password text, p_new_password text,
                                               p_request_key text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_new text := app.trim_ws(coalesce(p_new_password, ''));
  v_key text := app_private.request_key(p_request_key);
  v_subject uuid := app_private.phone_subject(app.normalize_phone(p_phone));
  v_replay jsonb;
  v_answer jsonb;
  v jsonb;
BEGIN
  IF char_length(v_new) < 8 THEN
    RETURN app_private.fail('PASSWORD_TOO_SHORT', 'Mật khẩu mới phải từ 8 ký tự trở lên.');
  END IF;
  IF char_length(v_new) > 72 THEN
    RETURN app_private.fail('PASSWORD_TOO_LONG', 'Mật khẩu mới tối đa 72 ký tự.');
  END IF;
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('change_temp_password', v_subject, v_key);
    IF v_replay IS NOT NULL AND EXISTS (
         SELECT 1 FROM public.user_accounts a JOIN app_private.user_credentials c ON c.user_id = a.id
         WHERE a.phone = app.normalize_phone(p_phone) AND app_private.secret_matches(v_new, c.password_hash)) THEN
      RETURN v_replay;
    END IF;
  END IF;
  v := app_private.check_credentials('login', p_phone, p_temp_password);
  CASE v ->> 'outcome'
    WHEN 'rate_limited' THEN
      RETURN app_private.fail('RATE_LIMIT_EXCEEDED', app_private.rate_limit_message());
    WHEN 'temp_expired' THEN
      RETURN app_private.fail('TEMP_PASSWORD_EXPIRED', 'Mật khẩu tạm đã hết hạn. Vui lòng liên hệ chủ quán để được cấp lại.');
    WHEN 'must_change' THEN
      UPDATE app_private.user_credentials
      SET password_hash = app_private.hash_secret(v_new), temp_password_hash = NULL,
          temp_password_expires_at = NULL, must_change_password = false, password_changed_at = now()
      WHERE user_id = (v ->> 'user_id')::uuid;
      v_answer := jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đã đặt mật khẩu mới');
      IF v_key IS NOT NULL THEN
        PERFORM app_private.remember('change_temp_password', v_subject, v_key, v_answer);
      END IF;
      RETURN v_answer;
    ELSE
      -- Also an account without a pending change: this path only replaces temporary passwords.
      RETURN app_private.fail('INVALID_CREDENTIALS', 'Mật khẩu tạm không đúng.');
  END CASE;
END $$;
GRANT EXECUTE ON FUNCTION change_temp_password_v1(text,text,text,text) TO anon, authenticated;

CREATE OR REPLACE FUNCTION public.change_user_password_v4(p_old_password text, p_new_password text,
                                               p_request_key text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_uid uuid := app.uid();
  v_old text := app.trim_ws(coalesce(p_old_password, ''));
  v_new text := app.trim_ws(coalesce(p_new_password, ''));
  v_key text := app_private.request_key(p_request_key);
  v_hash text;
  v_replay jsonb;
  v_answer jsonb;
BEGIN
  IF v_uid IS NULL THEN
    RETURN app_private.fail('UNAUTHORIZED', 'Chưa đăng nhập');
  END IF;
  IF char_length(v_new) < 8 THEN
    RETURN app_private.fail('PASSWORD_TOO_SHORT', 'Mật khẩu mới phải từ 8 ký tự trở lên');
  END IF;
  IF char_length(v_new) > 72 THEN
    RETURN app_private.fail('PASSWORD_TOO_LONG', 'Mật khẩu mới tối đa 72 ký tự');
  END IF;
  IF v_key IS NOT NULL THEN
    v_replay := app_private.replay('change_password', v_uid, v_key);
  END IF;
  SELECT password_hash INTO v_hash FROM app_private.user_credentials WHERE user_id = v_uid FOR UPDATE;
  IF v_replay IS NOT NULL AND app_private.secret_matches(v_new, v_hash) THEN
    RETURN v_replay;
  END IF;
  IF NOT app_private.secret_matches(v_old, v_hash) THEN
    RETURN app_private.fail('WRONG_PASSWORD', 'Mật khẩu hiện tại không đúng');
  END IF;
  UPDATE app_private.user_credentials
  SET password_hash = app_private.hash_secret(v_new), must_change_password = false,
      password_changed_at = now()
  WHERE user_id = v_uid;
  v_answer := jsonb_build_object('success', true, 'error_code', NULL, 'message', 'Đổi mật khẩu thành công');
  IF v_key IS NOT NULL THEN
    PERFORM app_private.remember('change_password', v_uid, v_key, v_answer);
  END IF;
  RETURN v_answer;
END $$;
GRANT EXECUTE ON FUNCTION change_user_password_v4(text,text,text) TO authenticated;
