# Helpers shared by the scripts in this folder. Sourced, never run.
# shellcheck shell=bash

QEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Build folders; the presets' folders unless overridden (CI keeps its own).
QEL_BUILD_DIR="${QEL_BUILD_DIR:-$QEL_ROOT/build/default}"
QEL_WIN_BUILD_DIR="${QEL_WIN_BUILD_DIR:-$QEL_ROOT/build/windows}"
QEL_GLEW_DIR="${QEL_GLEW_DIR:-$QEL_ROOT/third_party/glew-src}"
QEL_OSCPACK_DIR="${QEL_OSCPACK_DIR:-$QEL_ROOT/third_party/oscpack-src}"
# Parallel jobs: the project is built on small shared machines.
QEL_JOBS="${QEL_JOBS:-2}"

section() { printf '\n==== %s ====\n' "$*"; }
note() { printf -- '-- %s\n' "$*"; }
die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# Runs a command as root: directly when we are root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    die "root rights are needed for: $*"
  fi
}

# Prints the names among the arguments that are not installed.
missing_packages() {
  local package status
  for package in "$@"; do
    status="$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)"
    [ "$status" = "install ok installed" ] || printf '%s\n' "$package"
  done
}

# Installs the named Debian packages that are missing (non-interactive,
# without recommended extras). Does nothing when all are present.
ensure_packages() {
  local missing
  mapfile -t missing < <(missing_packages "$@")
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  note "installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures a preset into the given folder (quick when nothing changed),
# with the oscpack source of scripts/fetch-oscpack-source.sh. Extra
# arguments go to cmake.
configure_preset() {
  local preset="$1" dir="$2"
  shift 2
  cmake --preset "$preset" -B "$dir" -DQEL_OSCPACK_SOURCE_DIR="$QEL_OSCPACK_DIR/oscpack" "$@"
}

# Builds a configured folder; extra arguments go to cmake --build
# (e.g. --target NAME).
build_dir() {
  local dir="$1"
  shift
  cmake --build "$dir" --parallel "$QEL_JOBS" "$@"
}

configure_and_build() {
  configure_preset "$1" "$2"
  build_dir "$2"
}
