# Where the real executable keeps the instance folder of a data folder (the lock, and the socket
# later launches hand over through), as it chooses it: "instance" inside the data folder, or, when
# that socket's path would not fit a Unix socket address (a long TMPDIR or HOME), a short
# per-user folder in the temporary folder (/tmp when TMPDIR is too long as well), named after the
# data folder. Sourced by the GUI suites: they check that folder, and remove the ones outside their
# work folder when they end.

instance_dir_of() {  # instance_dir_of <data folder>: prints the folder
  python3 - "$1" <<'PY'
import os
import sys

data = os.fsencode(sys.argv[1])
inside = os.path.join(data, b"instance")
if len(os.path.join(inside, b"instance.sock")) < 108:  # sun_path holds 108 bytes, the NUL included
    print(os.fsdecode(inside))
    sys.exit()
h = 1469598103934665603  # FNV-1a of the data folder's path
for byte in data:
    h = ((h ^ byte) * 1099511628211) % 2**64
# The temporary folder as the C++ library finds it.
tmp = next((os.environ[v] for v in ("TMPDIR", "TMP", "TEMP", "TEMPDIR") if v in os.environ), "/tmp")
name = f"quellmark-{os.getuid()}-{h:016x}"
in_tmp = os.path.join(tmp, name)
# A TMPDIR too long for the socket as well gives way to /tmp.
print(in_tmp if len(os.fsencode(os.path.join(in_tmp, "instance.sock"))) < 108 else os.path.join("/tmp", name))
PY
}

remove_instance_dirs() {  # remove_instance_dirs <home...>: the instance folders of their data folders
  local h data dir
  for h in "$@"; do
    data="$h/Library/Application Support/Quellmark"
    dir="$(instance_dir_of "$data")"
    case "$dir" in
      "$data"/*) ;;  # goes with the home
      *) rm -rf "$dir" ;;
    esac
  done
}
