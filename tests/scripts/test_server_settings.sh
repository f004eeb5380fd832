#!/usr/bin/env bash
# The gateway settings the service runs with: its main listener on this PC over http by default;
# with the shop's certificate and key, https on every address with allow_remote, renewed on each
# start without doubling a line or touching the other sections; a bad certificate setting refused
# with the settings left as they were; and the file for the shop's other PCs, which carries the
# address, the anonymous key and the certificate but never the key.
set -uo pipefail
DIR="$(mktemp -d /tmp/melvora-server-settings.XXXXXX)"
trap 'rm -rf "$DIR"' EXIT
export XDG_DATA_HOME="$DIR/data" MELVORA_GATEWAY_PORT=54999 MELVORA_PG_PORT=54998
unset MELVORA_SERVER_TLS MELVORA_GUEST_TLS MELVORA_SERVER_HOST
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/server.sh"
source "$(dirname "${BASH_SOURCE[0]}")/check_support.sh"

INI="$SERVER_SETTINGS"
has() { grep -qFx -- "$1" "$INI"; }
count() { grep -cFx -- "$1" "$INI"; }
refuses() { ! "$@" 2>/dev/null; }
server_section() { awk '/^\[/ { s = $0 } s == "[server]"' "$INI"; }

check "writes the settings" server_write_settings >/dev/null
check "the main listener is on this PC" has "host=127.0.0.1"
check "on its port" has "port=54999"
check "without allow_remote" refuses has "allow_remote=true"
check "the database through its socket" grep -q "conninfo=\"host=$DATA_HOME/pg/data port=54998 " "$INI"
check "the guest listener too" has "[guest]"
check "the local address is http" test "$(server_local_url)" = "http://127.0.0.1:54999"
mkdir -p "$DATA_HOME/backend" && echo "anon.key.value" >"$DATA_HOME/backend/anon_key"
server_write_shop_file >/dev/null
check "no file for other PCs without a certificate" test ! -e "$SHOP_FILE"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" \
  -keyout "$DIR/shop.key" -out "$DIR/shop.crt" >/dev/null 2>&1
export MELVORA_SERVER_TLS="$DIR/shop.crt:$DIR/shop.key" MELVORA_SERVER_HOST=192.168.1.10
check "writes the TLS listener" server_write_settings >/dev/null
check "on every address" has "host=0.0.0.0"
check "allowed off this PC" has "allow_remote=true"
check "with the certificate" has "certificate=$DIR/shop.crt"
check "with the key" has "key=$DIR/shop.key"
check "the port stays" has "port=54999"
check "one host line in [server]" test "$(server_section | grep -c '^host=')" = 1
check "this PC's application uses https" test "$(server_local_url)" = "https://127.0.0.1:54999"
server_write_settings >/dev/null
check "a second start doubles nothing" test "$(count "allow_remote=true")" = 1
check "one [server] section" test "$(count "[server]")" = 1
check "still one host line" test "$(server_section | grep -c '^host=')" = 1
server_write_shop_file >/dev/null
check "the file for other PCs names the address" grep -qFx "server=https://192.168.1.10:54999" "$SHOP_FILE"
check "and the anonymous key" grep -qFx "anon_key=anon.key.value" "$SHOP_FILE"
check "and the certificate" bash -c "openssl x509 -in '$SHOP_FILE' -noout >/dev/null 2>&1"
check "never the key" refuses grep -q "PRIVATE KEY" "$SHOP_FILE"

cp "$INI" "$DIR/before"
export MELVORA_SERVER_TLS="$DIR/shop.crt:$DIR/missing.key"
check "a missing key is refused" refuses server_write_settings
check "the settings are left as they were" cmp -s "$INI" "$DIR/before"
export MELVORA_SERVER_TLS="$DIR/shop.crt"
check "a certificate without a key is refused" refuses server_write_settings

unset MELVORA_SERVER_TLS
check "without the certificate again" server_write_settings >/dev/null
check "back on this PC" has "host=127.0.0.1"
check "allow_remote is gone" refuses grep -q "^allow_remote=" "$INI"
check "the certificate is gone" refuses grep -q "^certificate=$DIR/shop.crt" "$INI"
server_write_shop_file >/dev/null
check "and the file for other PCs" test ! -e "$SHOP_FILE"
check "no service manager is used when told so" test -z "$(MELVORA_SERVER_DETACHED=1 server_manager)"

finish "server settings"
