#!/usr/bin/env bash
# Times the "--end" hand-over of the real executable under Xvfb over N runs (default 20).
#   bash bench/handover.sh [RUNS]      (build first: scripts/build; BUILD_DIR selects the build folder, default build)
cd "$(dirname "$0")/.."
source scripts/lib/build-dir.sh
xvfb-run -a -s "-screen 0 1920x1080x24" bash tests/suites/lib/with-bus.sh python3 bench/handover.py "${1:-20}" 2>&1 |
  grep -v -E "dbus-daemon|SpiRegistry|AT-SPI|Gtk-|libayatana"
