# Where the real executable keeps the instance of a data folder, as the program's own rule
# (the built instance_place tool) says: the lock and the socket later launches hand over
# through, both in "instance" inside the data folder. Sourced by the GUI suites.
source "$ROOT/scripts/lib/build-dir.sh"
INSTANCE_PLACE="$BUILD_DIR/tests/webview/instance_place"

instance_dir_of() {  # instance_dir_of <data folder>: prints the instance's folder
  "$INSTANCE_PLACE" "$1"
}
