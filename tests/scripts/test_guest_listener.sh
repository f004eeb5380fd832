#!/usr/bin/env bash
# The guest listener's settings as run.sh writes them: loopback over http by default, every
# address over https with a certificate and key, the section renewed on each start without
# touching the others, a bad certificate setting refused, and the addresses printed.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/guest_listener.sh"
source "$(dirname "${BASH_SOURCE[0]}")/check_support.sh"

DIR="$(mktemp -d /tmp/melvora-guest-listener.XXXXXX)"
trap 'rm -rf "$DIR"' EXIT
INI="$DIR/backend.ini"
printf '[server]\nhost=127.0.0.1\nport=54321\n\n[guest]\nenabled=false\nhost=10.0.0.9\n\n[paths]\ndata_dir=backend\n' >"$INI"
has() { grep -qFx -- "$1" "$INI"; }
count() { grep -cFx -- "$1" "$INI"; }
refuses() { ! "$@" 2>/dev/null; }

unset MELVORA_GUEST_TLS MELVORA_GUEST_HOST MELVORA_ORDERING_BASE_URL MELVORA_ORDERING_BASE_URL_SET
check "writes the loopback listener" write_guest_settings "$INI"
check "the guest listener is on" has "enabled=true"
check "on loopback" has "host=127.0.0.1"
check "the old guest host is gone" refuses has "host=10.0.0.9"
check "the old switch is gone" refuses has "enabled=false"
check "the other sections stay" has "data_dir=backend"
check "the main listener stays" has "port=54321"
check "one guest section" test "$(count '[guest]')" = 1
out="$(print_guest_addresses)"
check "prints the loopback address" grep -q "http://127.0.0.1:54322/pos/goi-mon/?code=" <<<"$out"
check "says phones cannot reach it" grep -q "MELVORA_GUEST_TLS" <<<"$out"
print_guest_addresses >/dev/null
check "keeps the ordering address" test -z "${MELVORA_ORDERING_BASE_URL:-}"

touch "$DIR/shop.crt" "$DIR/shop.key"
export MELVORA_GUEST_TLS="$DIR/shop.crt:$DIR/shop.key" MELVORA_GUEST_HOST="goimon.quanpho.vn"
check "writes the https listener" write_guest_settings "$INI"
check "on every address" has "host=0.0.0.0"
check "with the certificate" has "certificate=$DIR/shop.crt"
check "with the key" has "key=$DIR/shop.key"
check "still one guest section" test "$(count '[guest]')" = 1
check "the other sections still stay" has "data_dir=backend"
print_guest_addresses >"$DIR/out"
check "prints the phones' address" grep -q "https://goimon.quanpho.vn:54322/pos/goi-mon/?code=" "$DIR/out"
check "prints the loopback address over https" grep -q "https://127.0.0.1:54322/pos/goi-mon/?code=" "$DIR/out"
check "points the links at it" test "${MELVORA_ORDERING_BASE_URL:-}" = "https://goimon.quanpho.vn:54322/pos"

unset MELVORA_ORDERING_BASE_URL
export MELVORA_ORDERING_BASE_URL_SET=1
print_guest_addresses >/dev/null
check "a shop's own ordering address is kept" test -z "${MELVORA_ORDERING_BASE_URL:-}"

cp "$INI" "$DIR/before"
export MELVORA_GUEST_TLS="$DIR/shop.crt:$DIR/missing.key"
check "a missing key is refused" refuses write_guest_settings "$INI"
write_guest_settings "$INI" 2>/dev/null
check "the settings are left as they were" cmp -s "$INI" "$DIR/before"
export MELVORA_GUEST_TLS="$DIR/shop.crt"
check "a certificate without a key is refused" refuses write_guest_settings "$INI"

finish "guest listener settings"
