# Sourced by run.sh: the gateway's guest listener, which serves the guest ordering page to
# guests' phones, and the addresses it prints. With
# MELVORA_GUEST_TLS="<certificate.pem>:<key.pem>" it answers https on every address of this PC
# (the phones on the shop's Wi-Fi); without it, plain http on loopback only, for trying the page
# here. MELVORA_GUEST_HOST names the address phones use (the shop's own https domain pointed at
# this PC); otherwise this PC's first network address.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
GUEST_PORT="${GUEST_PORT:-54322}"
write_guest_settings() {
  local settings="$1" cert key
  GUEST_SCHEME=http
  GUEST_PHONE_HOST=""
  tls_pair MELVORA_GUEST_TLS || return 1
  cert="$TLS_CERT"
  key="$TLS_KEY"
  # The [guest] section is written afresh on every start, at the end; the others stay as they are.
  awk '/^\[/ { skip = ($0 == "[guest]") } !skip' "$settings" >"$settings.new" && mv "$settings.new" "$settings"
  {
    echo "[guest]"
    echo "enabled=true"
    echo "port=$GUEST_PORT"
    if [ -n "$cert" ]; then
      echo "host=0.0.0.0"
      echo "certificate=$cert"
      echo "key=$key"
    else
      echo "host=127.0.0.1"
    fi
  } >>"$settings"
  if [ -n "$cert" ]; then
    GUEST_SCHEME=https
    GUEST_PHONE_HOST="${MELVORA_GUEST_HOST:-$(hostname -I 2>/dev/null | awk '{print $1}')}"
  fi
}

print_guest_addresses() {
  echo "run: guest ordering page on this PC: $GUEST_SCHEME://127.0.0.1:$GUEST_PORT/pos/goi-mon/?code=<channel code>"
  if [ "$GUEST_SCHEME" = https ] && [ -n "$GUEST_PHONE_HOST" ]; then
    local base="https://$GUEST_PHONE_HOST:$GUEST_PORT/pos"
    echo "run: guests' phones on the shop's network use: $base/goi-mon/?code=<channel code>"
    if [ -z "${MELVORA_ORDERING_BASE_URL_SET:-}" ]; then
      export MELVORA_ORDERING_BASE_URL="$base"
      echo "run: ordering links and posters point at $base"
    fi
  else
    echo "run: phones cannot reach it: set MELVORA_GUEST_TLS=<certificate.pem>:<key.pem> to serve it over https"
  fi
}

