# The build folder, as every script and suite takes it: BUILD_DIR ("build" when unset or
# empty); a relative one is taken from the checkout's root, whatever the working directory; an
# absolute one, inside the checkout or outside it, as it is. Sourced: BUILD_DIR is then that
# folder's absolute path, exported, so that whatever the caller starts finds the same folder.
BUILD_DIR="${BUILD_DIR:-build}"
if [[ "$BUILD_DIR" != /* ]]; then
  BUILD_DIR="$(CDPATH='' cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/$BUILD_DIR"
fi
export BUILD_DIR
