#!/usr/bin/env bash
# run.sh's build step is skipped only when nothing that shapes the build changed since the last
# one: a file of the tree saved, added or removed, a compiler flag, or a program gone from the
# build folder each build again, and so does a file saved while the build ran.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/check_support.sh"

DIR="$(mktemp -d /tmp/melvora-build-stamp.XXXXXX)"
trap 'rm -rf "$DIR"' EXIT
ROOT="$DIR/src"
BUILD="$ROOT/build"
mkdir -p "$ROOT/app" "$BUILD/app"
echo "int main() {}" >"$ROOT/app/main.cpp"
echo "project(x)" >"$ROOT/CMakeLists.txt"

# Stands in for CMake and Ninja: counts its runs and leaves the program behind.
builds=0
during_build=""
build_all() {
  builds=$((builds + 1))
  printf '#!/bin/sh\n' >"$BUILD/app/melvora-pos" && chmod +x "$BUILD/app/melvora-pos"
  if [ -n "$during_build" ]; then eval "$during_build"; fi
}
built_again() { local before=$builds; build_changed melvora-pos >/dev/null; [ "$builds" -eq $((before + 1)) ]; }
skipped() { local before=$builds; build_changed melvora-pos >/dev/null; [ "$builds" -eq "$before" ]; }
# Stamps and file times have a one-second grain on some file systems.
later() { sleep 1.1; }

check "the first start builds" built_again
check "an unchanged tree is not built again" skipped
check "nor the start after" skipped
later; echo "// changed" >>"$ROOT/app/main.cpp"
check "a saved source builds again" built_again
check "then it is skipped again" skipped
later; echo "x" >"$ROOT/app/new.h"
check "an added file builds again" built_again
later; rm "$ROOT/app/new.h"
check "a removed file builds again" built_again
check "skipped once more" skipped
CXXFLAGS="-O0" check "other compiler flags build again" built_again
check "the usual flags build again" built_again
rm "$BUILD/app/melvora-pos"
check "a program gone from the build folder is built again" built_again
later; during_build='echo "// saved while building" >>"$ROOT/app/main.cpp"'
check "a build during which a file is saved" built_again
during_build=""
check "is followed by another" built_again
check "and then skipped" skipped
later; touch "$BUILD/app/other.o"
check "the build folder's own files do not count" skipped

finish "build stamp"
