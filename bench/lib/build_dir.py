"""The build folder for the Python benches, by the rule every script and suite takes it by
(scripts/lib/build-dir.sh): BUILD_DIR as a wrapper exported it (absolute), else what the rule
makes of it. Asked of the rule itself, so that there is only one."""
import os
import subprocess

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def build_dir():
    rule = os.path.join(ROOT, "scripts", "lib", "build-dir.sh")
    return subprocess.run(["bash", "-c", 'source "$1" && printf %s "$BUILD_DIR"', "build-dir", rule],
                          check=True, stdout=subprocess.PIPE, text=True).stdout
