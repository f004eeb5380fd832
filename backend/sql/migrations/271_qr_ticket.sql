-- The human check of guest orders: the gateway's /api/auth/qr-ticket hands a ticket for one
-- channel and idempotency key, valid 5 minutes, which submit_qr_order_v4 checks on channels that
-- require one. Tickets per channel and address are limited (bucket qr_ticket, 5 a minute).
-- Its functions, views, triggers, policies and grants are in definitions/14_qr.sql.

SET LOCAL ROLE backend_owner;

INSERT INTO app_private.qr_limits (bucket, max_hits, window_length) VALUES ('qr_ticket', 5, interval '1 minute')
ON CONFLICT (bucket) DO NOTHING;
