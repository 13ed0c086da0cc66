#!/usr/bin/env bash
# Fetches the source of Debian's glew package (with Debian's patches) into
# third_party/glew-src/glew, the tree the Windows build compiles statically
# (QEL_GLEW_SOURCE_DIR).
#
#   scripts/fetch-glew-source.sh        (QEL_GLEW_DIR overrides the folder)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exec "$QEL_ROOT/scripts/fetch-debian-source.sh" glew "$QEL_GLEW_DIR" src/glew.c include/GL/glew.h include/GL/wglew.h
