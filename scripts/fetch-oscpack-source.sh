#!/usr/bin/env bash
# Fetches the source of Debian's oscpack package (with Debian's patches) into
# third_party/oscpack-src/oscpack, the tree both builds compile into the
# plugin and qelhost (QEL_OSCPACK_SOURCE_DIR).
#
#   scripts/fetch-oscpack-source.sh     (QEL_OSCPACK_DIR overrides the folder)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
exec "$QEL_ROOT/scripts/fetch-debian-source.sh" oscpack "$QEL_OSCPACK_DIR" \
  osc/OscOutboundPacketStream.cpp ip/win32/UdpSocket.cpp ip/win32/NetworkingUtils.cpp \
  ip/posix/UdpSocket.cpp ip/posix/NetworkingUtils.cpp
