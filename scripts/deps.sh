#!/usr/bin/env bash
# Installs, by Debian package name, what the build, the tests and the demo
# need, and fetches the source of Debian's oscpack package, which the plugin
# compiles in (scripts/fetch-oscpack-source.sh); with --windows also the
# MinGW-w64 cross toolchain. Packages already present are left alone.
#
#   scripts/deps.sh [--windows]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

LINUX_PACKAGES=(
  cmake g++ ninja-build pkg-config
  libglew-dev libegl-dev libgl-dev libopengl-dev
  # unpacks the oscpack source that the plugin and qelhost compile in
  dpkg-dev
  libegl-mesa0 libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev
  # qel-render's video input and MP4 output (the demo; its tests skip without it)
  ffmpeg
  # the reference GLSL compiler of scripts/check-shaders.sh
  glslang-tools
  # oscdump, the independent receiver of the blob data tests (and for watching the data)
  liblo-tools
)
# The -posix compilers: the -win32 thread model lacks std::mutex.
WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 dpkg-dev
)

packages=("${LINUX_PACKAGES[@]}")
for arg in "$@"; do
  case "$arg" in
    --windows) packages+=("${WINDOWS_PACKAGES[@]}") ;;
    -h | --help)
      sed -n '2,7p' "$0"
      exit 0
      ;;
    *) die "unknown option: $arg" ;;
  esac
done

ensure_packages "${packages[@]}"
"$QEL_ROOT/scripts/fetch-oscpack-source.sh"
note "dependencies present"
