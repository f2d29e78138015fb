#!/usr/bin/env bash
# Installs what building and running need, builds, and starts the application.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
# Without a display Qt aborts after the whole build; say so before it starts.
case ${QT_QPA_PLATFORM:-xcb} in
  xcb*|wayland*)
    if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
      echo "datarecovery needs a display: start it from a desktop session (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
      exit 1
    fi ;;
esac
bash "$root/scripts/deps.sh" build run
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRDK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
exec "$build/gui/datarecovery" "$@"
