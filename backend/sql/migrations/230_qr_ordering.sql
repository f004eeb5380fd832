-- Guest ordering by QR code: the store's two ordering channels, the guests' requests with their
-- lines, and the only functions an anonymous caller may run. A guest is never signed in, so every
-- guest function finds the store from the code or the tracking token it is given, ignores claims
-- and the store header, prices every line from the catalogue and bounds everything it accepts.
-- Its functions, views, triggers, policies and grants are in definitions/14_qr.sql.

SET LOCAL ROLE backend_owner;

CREATE TABLE IF NOT EXISTS public.qr_channels (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  type text NOT NULL CHECK (type IN ('TABLE_SHARED', 'COUNTER_TAKEAWAY')),
  channel_code text NOT NULL CHECK (channel_code ~ '^[A-Za-z0-9_-]{1,64}$'),
  name text NOT NULL DEFAULT '',
  is_active boolean NOT NULL DEFAULT true,
  payment_mode text NOT NULL DEFAULT 'PAY_BEFORE_KITCHEN'
    CHECK (payment_mode IN ('PAY_BEFORE_KITCHEN', 'CASHIER_CONFIRM')),
  locked_at timestamptz,
  locked_reason text,
  require_ticket boolean NOT NULL DEFAULT false,
  turnstile_site_key text NOT NULL DEFAULT '',
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (store_id, type),
  UNIQUE (channel_code)
);

ALTER TABLE public.qr_channels ENABLE ROW LEVEL SECURITY;

CREATE TABLE IF NOT EXISTS public.qr_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  channel_id uuid NOT NULL REFERENCES public.qr_channels (id) ON DELETE CASCADE,
  type text NOT NULL,
  status text NOT NULL DEFAULT 'submitted'
    CHECK (status IN ('submitted', 'claimed', 'sent_kitchen', 'rejected', 'expired', 'cancelled')),
  payment_status text NOT NULL DEFAULT 'unpaid',
  table_id uuid,
  table_name text,
  pickup_code text,
  tracking_token text NOT NULL,
  customer_note text NOT NULL DEFAULT '',
  reject_reason text,
  total_amount numeric NOT NULL DEFAULT 0,
  version int NOT NULL DEFAULT 1,
  claimed_by uuid,
  claimed_at timestamptz,
  idempotency_key text NOT NULL,
  payload_hash text NOT NULL,
  -- The server's own fingerprint of the normalised content: replays are judged by it, never by
  -- the page's hash, which joins values unescaped.
  request_fingerprint text NOT NULL,
  -- What the first submission answered, so a replay answers the same.
  submit_answer jsonb NOT NULL,
  order_id uuid,
  session_id uuid,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL DEFAULT now() + interval '30 minutes',
  UNIQUE (channel_id, idempotency_key),
  UNIQUE (tracking_token)
);

ALTER TABLE public.qr_requests ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS qr_requests_store_status ON public.qr_requests (store_id, status, created_at);

CREATE INDEX IF NOT EXISTS qr_requests_waiting ON public.qr_requests (expires_at) WHERE status = 'submitted';

CREATE TABLE IF NOT EXISTS public.qr_request_items (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  request_id uuid NOT NULL REFERENCES public.qr_requests (id) ON DELETE CASCADE,
  store_id uuid NOT NULL REFERENCES public.stores (id) ON DELETE CASCADE,
  product_id uuid NOT NULL,
  product_name text NOT NULL DEFAULT '',
  unit_price numeric NOT NULL DEFAULT 0,
  quantity int NOT NULL CHECK (quantity BETWEEN 1 AND 99),
  subtotal numeric NOT NULL DEFAULT 0,
  modifiers_json jsonb NOT NULL DEFAULT '[]'::jsonb,
  note text NOT NULL DEFAULT '',
  sort_order int NOT NULL DEFAULT 0
);

ALTER TABLE public.qr_request_items ENABLE ROW LEVEL SECURITY;

CREATE INDEX IF NOT EXISTS qr_request_items_request ON public.qr_request_items (request_id, sort_order);

-- Limits of the guest functions, in a table so that tests (and an operator) can lower them.
CREATE TABLE IF NOT EXISTS app_private.qr_limits (
  bucket text PRIMARY KEY,
  max_hits int NOT NULL,
  window_length interval NOT NULL
);

INSERT INTO app_private.qr_limits (bucket, max_hits, window_length) VALUES
  ('qr_submit', 30, interval '1 minute'),         -- per channel
  ('qr_submit_ip', 10, interval '1 minute'),      -- per address
  ('qr_read_ip', 120, interval '1 minute'),       -- menu and channel reads per address
  ('qr_status', 60, interval '1 minute'),         -- per tracking token
  ('qr_unknown_ip', 20, interval '10 minutes'),   -- unknown codes or tokens per address
  ('qr_submit_over', 2, interval '1 hour')        -- a third time over the limit locks the channel
ON CONFLICT (bucket) DO NOTHING;

CREATE TABLE IF NOT EXISTS app_private.qr_pickup_counters (
  channel_id uuid NOT NULL,
  day date NOT NULL,
  last_number int NOT NULL,
  PRIMARY KEY (channel_id, day)
);

-- Ticket of the human check: "<expiry epoch seconds>.<hex HMAC of code:key:expiry>".
CREATE TABLE IF NOT EXISTS app_private.qr_ticket_key (
  id int PRIMARY KEY DEFAULT 1 CHECK (id = 1),
  key bytea NOT NULL
);

INSERT INTO app_private.qr_ticket_key (key) VALUES (extensions.gen_random_bytes(32)) ON CONFLICT DO NOTHING;
