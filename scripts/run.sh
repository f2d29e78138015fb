#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRDK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
app="$build/gui/datarecovery"
if [[ ! -x $app ]]; then
  echo "The window is not built yet: the libraries built, there is no application to start." >&2
  exit 0
fi
exec "$app" "$@"
