-- Loyalty customers, points, wallets, rewards and top-ups.
-- Applied whole after the versioned migrations whenever it changes: every statement can run again.

SET LOCAL ROLE backend_owner;

DROP TRIGGER IF EXISTS customers_cap_kept ON public.customers;
CREATE TRIGGER customers_cap_kept BEFORE UPDATE ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('keep', 'none', 'bonus_cap_pct');

DROP TRIGGER IF EXISTS customers_identity_fixed ON public.customers;
CREATE TRIGGER customers_identity_fixed BEFORE UPDATE ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('refuse', 'none', 'id', 'store_id');

-- A member's new customer starts at the store's default cap, like its balances.
CREATE OR REPLACE FUNCTION app.customers_default_cap() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NOT app.is_server_write() THEN
    NEW.bonus_cap_pct := 15;
  END IF;
  RETURN NEW;
END $$;

DROP TRIGGER IF EXISTS customers_default_cap_on_insert ON public.customers;
CREATE TRIGGER customers_default_cap_on_insert BEFORE INSERT ON public.customers
  FOR EACH ROW EXECUTE FUNCTION app.customers_default_cap();

-- The till only reads customers (the picker, the table checkout); the loyalty module writes them.
CREATE OR REPLACE FUNCTION app.can_manage_loyalty() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT app.is_member() AND (app.is_manager() OR app.member_has_module('loyalty'))
$$;
GRANT EXECUTE ON FUNCTION app.can_manage_loyalty() TO authenticated;

DROP POLICY IF EXISTS customers_update ON public.customers;
CREATE POLICY customers_update ON public.customers FOR UPDATE TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.can_manage_loyalty()))
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.can_manage_loyalty()));

DROP POLICY IF EXISTS customers_insert ON public.customers;
CREATE POLICY customers_insert ON public.customers FOR INSERT TO authenticated
WITH CHECK (store_id = (SELECT app.store_id()) AND (SELECT app.can_manage_loyalty()));

GRANT SELECT, INSERT, UPDATE ON public.loyalty_rewards TO authenticated;

GRANT SELECT, INSERT, UPDATE ON public.topup_packages TO authenticated;

DROP TRIGGER IF EXISTS topup_packages_store_fixed ON public.topup_packages;
CREATE TRIGGER topup_packages_store_fixed BEFORE UPDATE ON public.topup_packages
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('refuse', 'none', 'id', 'store_id');

DROP TRIGGER IF EXISTS loyalty_rewards_store_fixed ON public.loyalty_rewards;
CREATE TRIGGER loyalty_rewards_store_fixed BEFORE UPDATE ON public.loyalty_rewards
  FOR EACH ROW EXECUTE FUNCTION app.guard_columns('refuse', 'none', 'id', 'store_id');

DROP POLICY IF EXISTS loyalty_rewards_insert ON public.loyalty_rewards;
CREATE POLICY loyalty_rewards_insert ON public.loyalty_rewards FOR INSERT TO authenticated
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.can_manage_loyalty()));

DROP POLICY IF EXISTS loyalty_rewards_read ON public.loyalty_rewards;
CREATE POLICY loyalty_rewards_read ON public.loyalty_rewards FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS loyalty_rewards_update ON public.loyalty_rewards;
CREATE POLICY loyalty_rewards_update ON public.loyalty_rewards FOR UPDATE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.can_manage_loyalty()))
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.can_manage_loyalty()));

DROP POLICY IF EXISTS topup_packages_insert ON public.topup_packages;
CREATE POLICY topup_packages_insert ON public.topup_packages FOR INSERT TO authenticated
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.can_manage_loyalty()));

DROP POLICY IF EXISTS topup_packages_read ON public.topup_packages;
CREATE POLICY topup_packages_read ON public.topup_packages FOR SELECT TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.is_member()));

DROP POLICY IF EXISTS topup_packages_update ON public.topup_packages;
CREATE POLICY topup_packages_update ON public.topup_packages FOR UPDATE TO authenticated
  USING ((store_id = (SELECT app.store_id())) AND (SELECT app.can_manage_loyalty()))
  WITH CHECK ((store_id = (SELECT app.store_id())) AND (SELECT app.can_manage_loyalty()));

GRANT SELECT ON public.wallet_topups TO authenticated;

DROP POLICY IF EXISTS wallet_topups_read ON public.wallet_topups;
CREATE POLICY wallet_topups_read ON public.wallet_topups FOR SELECT TO authenticated
USING (store_id = (SELECT app.store_id()) AND (SELECT app.is_member()));

-- The bonus of a top-up: the store's active tier with the highest minimum not above the amount
-- (the higher rate between two tiers of one minimum), rounded down to the đồng.
CREATE OR REPLACE FUNCTION app.topup_bonus(p_store uuid, p_amount numeric) RETURNS numeric
LANGUAGE sql STABLE SET search_path = public, pg_temp AS $$
  SELECT coalesce((SELECT floor(p_amount * bonus_pct / 100)
                   FROM public.topup_packages
                   WHERE store_id = p_store AND is_active AND min_amount <= p_amount
                   ORDER BY min_amount DESC, bonus_pct DESC
                   LIMIT 1), 0)
$$;

-- One expiry covers the whole bonus balance, so a new bonus never cuts an earlier one short:
-- m months gives the later of the current expiry and now + m; no months ("Không hạn") lifts the
-- expiry; a balance that already has none keeps none. Without a bonus nothing changes.
CREATE OR REPLACE FUNCTION app.topup_bonus_expiry(p_current timestamptz, p_balance numeric, p_bonus numeric,
                                                  p_months int, p_now timestamptz) RETURNS timestamptz
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_bonus <= 0 THEN p_current
    WHEN p_months IS NULL OR p_months <= 0 THEN NULL
    WHEN p_balance > 0 AND p_current IS NULL THEN NULL
    ELSE greatest(p_current, p_now + make_interval(months => p_months))
  END
$$;

CREATE OR REPLACE FUNCTION public.topup_customer_wallet_v1(
  p_store_id uuid, p_customer_id uuid, p_amount bigint, p_fund_type text, p_idempotency_key text,
  p_bonus_months int DEFAULT NULL, p_expected_bonus bigint DEFAULT NULL, p_note text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := app_private.request_key(p_idempotency_key);
  v_fund text := lower(trim(coalesce(p_fund_type, '')));
  v_hash text;
  v_stored record;
  v_customer public.customers;
  v_now timestamptz := now();
  v_bonus numeric;
  v_balance numeric;
  v_expiry timestamptz;
  v_topup uuid := gen_random_uuid();
  v_data jsonb;
BEGIN
  IF NOT app.is_member(p_store_id) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF v_key IS NULL THEN
    RETURN app_private.fail('INVALID_IDEMPOTENCY_KEY', 'Thiếu khóa chống nạp trùng.');
  END IF;

  -- The key before any check: a booked top-up replays even when a right or a package changed.
  v_hash := md5(concat_ws('|', p_customer_id::text, p_amount::text, v_fund));
  PERFORM pg_advisory_xact_lock(hashtextextended('wallet_topup' || p_store_id::text || v_key, 0));
  SELECT request_hash, result INTO v_stored FROM app_private.idempotency
  WHERE scope = 'wallet_topup' AND store_id = p_store_id AND key = v_key;
  IF FOUND THEN
    IF v_stored.request_hash IS DISTINCT FROM v_hash THEN
      RETURN app_private.fail('IDEMPOTENCY_CONFLICT', 'Mã nạp này đã dùng cho một lần nạp khác.');
    END IF;
    RETURN jsonb_set(v_stored.result, '{data,is_replay}', 'true'::jsonb);
  END IF;

  IF NOT (app.is_manager(p_store_id) OR app.member_has_module('loyalty')) THEN
    RETURN app_private.fail('PERMISSION_DENIED', 'Bạn không có quyền thực hiện thao tác này.');
  END IF;
  IF p_amount IS NULL OR p_amount <= 0 THEN
    RETURN app_private.fail('INVALID_AMOUNT', 'Số tiền nạp phải lớn hơn 0');
  END IF;
  IF v_fund NOT IN ('cash', 'bank') THEN
    RETURN app_private.fail('INVALID_FUND', 'Quỹ thanh toán không hợp lệ');
  END IF;
  SELECT * INTO v_customer FROM public.customers
  WHERE id = p_customer_id AND store_id = p_store_id AND NOT coalesce(is_deleted, false)
  FOR UPDATE;
  IF NOT FOUND THEN
    RETURN app_private.fail('CUSTOMER_NOT_FOUND', 'Không tìm thấy khách hàng');
  END IF;

  v_bonus := app.topup_bonus(p_store_id, p_amount);
  IF p_expected_bonus IS NOT NULL AND p_expected_bonus <> v_bonus THEN
    RAISE LOG 'topup_customer_wallet_v1: store % customer % expected bonus % but the packages give %',
      p_store_id, p_customer_id, p_expected_bonus, v_bonus;
  END IF;

  -- An expired bonus is gone before the new credit lands.
  v_balance := CASE WHEN v_customer.bonus_expires_at IS NOT NULL AND v_customer.bonus_expires_at <= v_now
                    THEN 0 ELSE v_customer.bonus_balance END;
  v_expiry := app.topup_bonus_expiry(v_customer.bonus_expires_at, v_balance, v_bonus, p_bonus_months, v_now);

  UPDATE public.customers
  SET real_balance = real_balance + p_amount,
      bonus_balance = v_balance + v_bonus,
      total_topup = total_topup + p_amount,
      bonus_expires_at = v_expiry
  WHERE id = p_customer_id
  RETURNING * INTO v_customer;

  INSERT INTO public.wallet_topups (id, store_id, customer_id, amount, bonus_amount, fund_type, bonus_months,
                                    idempotency_key, note, created_by, created_at)
  VALUES (v_topup, p_store_id, p_customer_id, p_amount, v_bonus, v_fund, p_bonus_months, v_key, p_note, app.uid(),
          v_now);

  INSERT INTO public.finance_records (store_id, type, amount, description, reference_id, is_auto, recorded_at,
                                      fund_type)
  VALUES (p_store_id, 'income', p_amount, 'Nạp ví: ' || coalesce(v_customer.name, ''), v_topup::text, true, v_now,
          v_fund);

  v_data := jsonb_build_object('topup_id', v_topup, 'amount', p_amount, 'bonus_amount', v_bonus,
                               'real_balance', v_customer.real_balance, 'bonus_balance', v_customer.bonus_balance,
                               'bonus_expires_at', v_customer.bonus_expires_at, 'is_replay', false);
  INSERT INTO app_private.idempotency (scope, store_id, key, request_hash, result)
  VALUES ('wallet_topup', p_store_id, v_key, v_hash, jsonb_build_object('success', true, 'data', v_data));
  RETURN jsonb_build_object('success', true, 'data', v_data);
END $$;
GRANT EXECUTE ON FUNCTION topup_customer_wallet_v1(uuid,uuid,bigint,text,text,integer,bigint,text) TO authenticated;

SELECT app.realtime_publish('public.customers');

SELECT app.realtime_publish('public.loyalty_transactions');

SELECT app.realtime_publish('public.loyalty_rewards');
