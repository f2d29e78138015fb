#!/usr/bin/env bash
# Builds the tests under ThreadSanitizer in build-tsan and runs them; a report
# fails the test it comes from. Arguments go to ctest (-R NAME for some).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" build run test
build=${BUILD_DIR:-$root/build-tsan}
jobs=${JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRDK_SANITIZE=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
cmake --build "$build" -j "$jobs"
# Qt is not built with the tool: the preloaded wrappers tell it the order
# Qt's locks, thread ends, event queue and byte arrays' holder counts give,
# the suppressions leave out Qt's own insides, so what is left is the
# project's. Qt's threads are joined by the wrappers once they are over, so
# unjoined ones are no leak.
c++ -std=c++17 -shared -fPIC -O2 $(pkg-config --cflags Qt5Core) -o "$build/libtsan-qt-sync.so" \
  "$root/tests/tsan_qt_sync.cpp" -ldl
export LD_PRELOAD=$build/libtsan-qt-sync.so
# Every report of a test is shown and fails it; a refused allocation answers
# null, as the program is made to handle, instead of ending it.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/tests/tsan-qt.supp:halt_on_error=0:second_deadlock_stack=1:report_thread_leaks=0:allocator_may_return_null=1}
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
