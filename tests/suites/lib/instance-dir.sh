# Where the real executable keeps the instance of a data folder, as the program's own rule
# (the built instance_place tool) says: the lock in "instance" inside the data folder, and the
# socket later launches hand over through beside it, or, when that socket's path would not fit
# a Unix socket address (a long HOME), in a short per-user folder under /tmp named after the data
# folder. Sourced by the GUI suites: they check those folders, and remove the ones outside their
# work folder when they end.
INSTANCE_PLACE="$ROOT/${BUILD_DIR:-build}/tests/webview/instance_place"

instance_dir_of() {  # instance_dir_of <data folder>: prints the lock's folder
  "$INSTANCE_PLACE" "$1" | sed -n 1p
}

socket_dir_of() {  # socket_dir_of <data folder>: prints the socket's folder
  "$INSTANCE_PLACE" "$1" | sed -n 2p
}

remove_instance_dirs() {  # remove_instance_dirs <home...>: the socket folders their data folders got outside them
  local h data dir
  for h in "$@"; do
    data="$h/Library/Application Support/Quellmark"
    dir="$(socket_dir_of "$data")"
    case "$dir" in
      "$data"/*) ;;  # goes with the home
      *) rm -rf "$dir" ;;
    esac
  done
}
