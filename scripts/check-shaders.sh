#!/usr/bin/env bash
# Compiles every GLSL source the plugin hands to the driver with the
# reference compiler (glslangValidator), each at its own #version, and fails
# on any error. Drivers differ in what they let through (llvmpipe accepts
# line continuation at 4.10, for example); the reference compiler does not.
#
#   scripts/check-shaders.sh [--no-build]
#     --no-build   use the build in QEL_BUILD_DIR as it is
#
# The sources are not assembled here: qel-shader-dump loads the built plugin
# like a host, switches on its shader dump (FX_SHADER_DUMP) and renders tiny
# frames through every route its parameters open, so the plugin writes what
# it really compiles (main effect, pass, copy and debris programs, vertex and
# fragment). Before that, a self-check proves that the compiler as called
# here rejects what it must (a line continuation at #version 410 core).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

build=yes
for arg in "$@"; do
  case "$arg" in
    --no-build) build=no ;;
    -h | --help)
      sed -n '2,9p' "$0"
      exit 0
      ;;
    *) die "unknown option: $arg" ;;
  esac
done

ensure_packages glslang-tools
if [ "$build" = yes ]; then
  section "Build (default preset, $QEL_BUILD_DIR)"
  configure_and_build default "$QEL_BUILD_DIR"
fi
dump_tool="$QEL_BUILD_DIR/tools/qel-shader-dump/qel-shader-dump"
[ -x "$dump_tool" ] || die "not built: $dump_tool"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One source through the reference compiler: the stage from the file's
# ending (.vert, .frag), the version from its own #version line.
check_source() {
  local file="$1" log
  if ! log="$(glslangValidator "$file" 2>&1)"; then
    printf '%s\n' "$log" | sed "s|^|  |" >&2
    return 1
  fi
}

section "Self-check: the compiler rejects what strict drivers reject"
mkdir -p "$work/self"
cat >"$work/self/continued.frag" <<'GLSL'
#version 410 core
out vec4 fragColor;
#define SETUP vec2 uv = gl_FragCoord.xy; \
    float a = uv.x;
void main() { SETUP fragColor = vec4(a); }
GLSL
cat >"$work/self/plain.frag" <<'GLSL'
#version 410 core
out vec4 fragColor;
#define SETUP vec2 uv = gl_FragCoord.xy; float a = uv.x;
void main() { SETUP fragColor = vec4(a); }
GLSL
check_source "$work/self/plain.frag" 2>/dev/null || die "self-check: a valid 4.10 shader was rejected"
if check_source "$work/self/continued.frag" 2>/dev/null; then
  die "self-check: a line continuation passed at #version 410 core"
fi
note "line continuation rejected, the same shader on one line accepted"

section "Sources the plugin compiles"
mkdir -p "$work/dump"
(
  cd "$QEL_ROOT"
  EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe \
    "$dump_tool" "$work/dump"
)
shopt -s nullglob
sources=("$work/dump"/*.vert "$work/dump"/*.frag)
fragments=("$work/dump"/*.frag)
# At least the main effect, seven pass programs, the copy program and the
# three debris programs; more are welcome, fewer means a route was missed.
[ "${#fragments[@]}" -ge 12 ] || die "only ${#fragments[@]} fragment sources were dumped (expected 12 or more)"

failed=0
for file in "${sources[@]}"; do
  version="$(grep -m1 '^[[:space:]]*#version' "$file" || true)"
  if check_source "$file"; then
    note "ok   $(basename "$file")  ${version:-no #version}"
  else
    printf -- '-- FAIL %s  %s\n' "$(basename "$file")" "${version:-no #version}" >&2
    failed=$((failed + 1))
  fi
done
note "${#sources[@]} sources checked, $failed failed"
[ "$failed" -eq 0 ] || die "$failed shader source(s) rejected by glslangValidator"
