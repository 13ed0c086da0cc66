#!/usr/bin/env bash
# Rewrites the reference pictures under tests/data/golden/ from the current
# code: builds with the default preset, then runs the reference-picture tests
# (the ctest entries GoldenRoutes and DebrisGolden) with QEL_GOLDEN_UPDATE=1, which makes
# them write what the plugin renders instead of comparing. Run it after a
# deliberate change to the pictures, look at the new PNGs (git diff shows
# which changed) and commit them with the change.
#
#   scripts/update-goldens.sh [ctest options...]   e.g. -R GoldenRoutes
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

section "Build (default preset, $QEL_BUILD_DIR)"
configure_and_build default "$QEL_BUILD_DIR"

section "Reference pictures"
cd "$QEL_ROOT"
QEL_GOLDEN_UPDATE=1 ctest --test-dir "$QEL_BUILD_DIR" -R '(GoldenRoutes|DebrisGolden)\.WithDemoClock' --output-on-failure "$@"
git -C "$QEL_ROOT" status --short -- tests/data/golden
