-- The human check of guest orders: the gateway's /api/auth/qr-ticket hands a ticket for one
-- channel and idempotency key, valid 5 minutes, which submit_qr_order_v4 checks on channels that
-- require one. Tickets per channel and address are limited (bucket qr_ticket, 5 a minute).
SET LOCAL ROLE backend_owner;

INSERT INTO app_private.qr_limits (bucket, max_hits, window_length) VALUES ('qr_ticket', 5, interval '1 minute')
ON CONFLICT (bucket) DO NOTHING;

-- {"status": 200, "ticket"} or {"status": 400 | 404 | 429}.
CREATE OR REPLACE FUNCTION app_gateway.issue_qr_ticket(p_code text, p_key text, p_address text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := lower(p_key);
  v_expiry bigint := extract(epoch FROM now())::bigint + 300;
BEGIN
  IF p_code IS NULL OR p_code !~ '^[A-Za-z0-9_-]{1,64}$'
     OR v_key IS NULL OR v_key !~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
    RETURN jsonb_build_object('status', 400);
  END IF;
  IF NOT app_private.qr_hit('qr_ticket', p_code || '|' || coalesce(p_address, 'local')) THEN
    RETURN jsonb_build_object('status', 429);
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.qr_channels c WHERE c.channel_code = p_code) THEN
    RETURN jsonb_build_object('status', 404);
  END IF;
  RETURN jsonb_build_object('status', 200, 'ticket', v_expiry::text || '.' || encode(extensions.hmac(
    convert_to(p_code || ':' || v_key || ':' || v_expiry, 'UTF8'), (SELECT key FROM app_private.qr_ticket_key), 'sha256'), 'hex'));
END $$;
REVOKE EXECUTE ON FUNCTION app_gateway.issue_qr_ticket(text, text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION app_gateway.issue_qr_ticket(text, text, text) TO authenticator;
