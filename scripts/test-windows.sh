#!/usr/bin/env bash
# The host tier in a Windows process: cross-builds Qel_Blobs.dll and the
# host-tier tests (qel_host_tests.exe: qelhost's WGL backend, GoogleTest from
# the source of Debian's googletest package) with MinGW-w64, then runs the
# tests under Wine against that DLL. Wine's opengl32 reaches Mesa's llvmpipe
# through a virtual X server (xvfb-run), so no display or GPU is needed.
#
#   scripts/test-windows.sh [GoogleTest options...]
#   e.g. scripts/test-windows.sh --gtest_filter='HostContexts.*'
# QEL_WIN_BUILD_DIR picks the build folder (default build/windows, the one of
# build-windows.sh); the Wine prefix, its home folder and the logs are kept
# in <build folder>/wine. QEL_WINE_TIMEOUT bounds the test run (seconds).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

dir="$QEL_WIN_BUILD_DIR"
timeout_seconds="${QEL_WINE_TIMEOUT:-1500}"

section "Dependencies (MinGW-w64, Wine, Xvfb, GoogleTest source)"
"$QEL_ROOT/scripts/deps.sh" --windows
ensure_packages wine wine64 xvfb xauth googletest

section "GLEW source"
"$QEL_ROOT/scripts/fetch-glew-source.sh"

section "oscpack source"
"$QEL_ROOT/scripts/fetch-oscpack-source.sh"

section "Build (windows preset with the host tier, $dir)"
cd "$QEL_ROOT"
configure_preset windows "$dir" -DQEL_GLEW_SOURCE_DIR="$QEL_GLEW_DIR/glew" -DQEL_OSCPACK_SOURCE_DIR="$QEL_OSCPACK_DIR/oscpack" -DQEL_BUILD_TESTS=ON
build_dir "$dir" --target qel_host_tests

exe_dir="$dir/tests/windows"
[ -f "$exe_dir/qel_host_tests.exe" ] || die "qel_host_tests.exe was not built ($exe_dir)"
[ -f "$exe_dir/Qel_Blobs.dll" ] || die "Qel_Blobs.dll is missing next to the tests ($exe_dir)"

wine_dir="$dir/wine"
mkdir -p "$wine_dir/home"
export WINEPREFIX="$wine_dir/prefix"
# The prefix's Documents folder links into $HOME: keep it away from the user's.
export HOME="$wine_dir/home"
export WINEARCH=win64 WINEDEBUG=-all
# No .NET or Internet Explorer components (they would be offered for download).
export WINEDLLOVERRIDES="mscoree,mshtml="
boot_log="$wine_dir/wineboot.log"
log="$wine_dir/qel_host_tests.log"

# This prefix's wine server only: a run that ended badly (e.g. without a
# display) leaves one behind that would break the next run.
stop_wineserver() { wineserver -k >/dev/null 2>&1 || true; }
stop_wineserver
trap stop_wineserver EXIT

section "Host tier under Wine (log: $log)"
rm -f "$log"
started=$SECONDS
# Wine's output goes to files, never to a pipe: its background services keep
# a pipe open and whoever reads it would wait forever.
status=0
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  boot_log="$1" log="$2" exe_dir="$3" timeout_seconds="$4"
  shift 4
  wineboot -i >"$boot_log" 2>&1 || { echo "wineboot failed, see $boot_log" >&2; exit 90; }
  cd "$exe_dir"
  status=0
  timeout --kill-after=30 "$timeout_seconds" wine qel_host_tests.exe "$@" >"$log" 2>&1 || status=$?
  wineserver -k >/dev/null 2>&1 || true
  exit "$status"
' wine-host-tier "$boot_log" "$log" "$exe_dir" "$timeout_seconds" "$@" || status=$?

[ ! -f "$log" ] || cat "$log"
note "Wine run took $((SECONDS - started))s"
case "$status" in
  0) note "host tier passed under Wine against $exe_dir/Qel_Blobs.dll" ;;
  124 | 137) die "the host tier under Wine did not finish within ${timeout_seconds}s" ;;
  90) die "wineboot failed: $(tail -n 5 "$boot_log")" ;;
  *) die "the host tier failed under Wine (exit $status)" ;;
esac
