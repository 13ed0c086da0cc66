#!/usr/bin/env bash
# Checks what a built plugin library shows the outside world.
#   Linux .so:   its defined dynamic symbols are exactly plugMain and
#                SetLogCallback (nm -D --defined-only), and the libraries it
#                needs at load time (its NEEDED entries, readelf -d) are only
#                the GL libraries, the C and C++ runtimes and the loader, which
#                every Linux with an OpenGL driver has.
#   Windows .dll: a 64-bit PE whose export table is exactly plugMain and
#                SetLogCallback, undecorated, and whose imports are only
#                Windows system DLLs and opengl32.dll, so no MinGW runtime
#                DLL is needed (x86_64-w64-mingw32-objdump -p).
# Prints what it found and exits non-zero on any difference.
#
#   scripts/check-exports.sh <Qel_Blobs.so|Qel_Blobs.dll>...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

EXPECTED_EXPORTS=$'SetLogCallback\nplugMain'

# Lower-case DLL names that every Windows installation provides.
system_dll() {
  case "$1" in
    kernel32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll | ole32.dll | \
      msvcrt.dll | ucrtbase.dll | api-ms-win-*.dll | ws2_32.dll | winmm.dll | opengl32.dll) return 0 ;;
    *) return 1 ;;
  esac
}

# Shared libraries the .so may need: GL (vendor-neutral libGL, libOpenGL,
# libEGL), the C library, libm, the C++ runtime and the dynamic loader.
allowed_needed() {
  case "$1" in
    libGL.so.1 | libOpenGL.so.0 | libEGL.so.1 | libc.so.6 | libm.so.6 | libstdc++.so.6 | libgcc_s.so.1 | \
      ld-linux-x86-64.so.2 | ld-linux-aarch64.so.1) return 0 ;;
    *) return 1 ;;
  esac
}

compare_exports() {
  local what="$1" found="$2"
  printf '%s exports:\n%s\n' "$what" "$(printf '%s\n' "$found" | sed 's/^/  /')"
  if [ "$found" != "$EXPECTED_EXPORTS" ]; then
    printf 'FAIL: %s must export exactly plugMain and SetLogCallback\n' "$what" >&2
    return 1
  fi
}

check_so() {
  local lib="$1" symbols needed name status=0
  # Symbols the linker itself may define in any shared object are not ours.
  symbols="$(nm -D --defined-only "$lib" | awk '
    { name = $NF; sub(/@.*/, "", name) }
    name !~ /^(_init|_fini|_edata|_end|__bss_start)$/ { print name }' | LC_ALL=C sort -u)"
  compare_exports "$lib" "$symbols" || status=1

  needed="$(readelf -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')"
  printf '%s needs:\n%s\n' "$lib" "$(printf '%s\n' "$needed" | sed 's/^/  /')"
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if ! allowed_needed "$name"; then
      printf 'FAIL: %s needs %s, which a Linux host cannot be expected to have\n' "$lib" "$name" >&2
      status=1
    fi
  done <<<"$needed"
  return "$status"
}

check_dll() {
  local lib="$1" dump exports imports status=0 dll
  command -v x86_64-w64-mingw32-objdump >/dev/null || die "x86_64-w64-mingw32-objdump is missing (binutils-mingw-w64-x86-64)"
  dump="$(x86_64-w64-mingw32-objdump -p "$lib")"

  if ! grep -q 'file format pei-x86-64' <<<"$dump" || ! grep -Eq '^Magic[[:space:]]+020b' <<<"$dump"; then
    printf 'FAIL: %s is not a 64-bit (PE32+) x86-64 image\n' "$lib" >&2
    status=1
  fi

  # Names listed under "[Ordinal/Name Pointer] Table" as "[   0] name".
  exports="$(awk '
    /^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
    table && /^[[:space:]]*\[[[:space:]]*[0-9]+\]/ { print $NF; next }
    table && NF == 0 { table = 0 }
  ' <<<"$dump" | LC_ALL=C sort)"
  compare_exports "$lib" "$exports" || status=1

  imports="$(awk '/^[[:space:]]*DLL Name:/ { print $3 }' <<<"$dump")"
  printf '%s imports:\n%s\n' "$lib" "$(printf '%s\n' "$imports" | sed 's/^/  /')"
  [ -n "$imports" ] || {
    printf 'FAIL: %s has no import table\n' "$lib" >&2
    status=1
  }
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    if ! system_dll "$(tr '[:upper:]' '[:lower:]' <<<"$dll")"; then
      printf 'FAIL: %s needs %s, which is not a Windows system DLL\n' "$lib" "$dll" >&2
      status=1
    fi
  done <<<"$imports"
  if ! grep -qix 'opengl32.dll' <<<"$imports"; then
    printf 'FAIL: %s does not import opengl32.dll\n' "$lib" >&2
    status=1
  fi
  return "$status"
}

[ "$#" -gt 0 ] || die "usage: $0 <Qel_Blobs.so|Qel_Blobs.dll>..."
status=0
for lib in "$@"; do
  [ -f "$lib" ] || die "no such file: $lib"
  case "$lib" in
    *.dll) check_dll "$lib" || status=1 ;;
    *.so) check_so "$lib" || status=1 ;;
    *) die "neither .so nor .dll: $lib" ;;
  esac
done
[ "$status" -eq 0 ] && note "exports and imports as expected"
exit "$status"
