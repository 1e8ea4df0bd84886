"""Draws a few frames of every shader set given, so that lavapipe's shader
cache holds their compiled code before the drawing tests start.

lavapipe compiles a pipeline's fragment code when it first draws with it. On
two cores that makes a first frame's pass take about 0.2 s instead of 0.05 s,
a thin margin under the program's one-second fence wait when the machine is
busy. Failures here do not matter: whatever was compiled is cached by then.

usage: warm_shader_cache.py SET_DIR... (each with shaders/spv, maybe textures)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import LAUNCHER, LAVAPIPE_ICD, Xserver  # noqa: E402


def warm(server, set_dir):
    with tempfile.TemporaryDirectory(prefix="launcher-warm-") as work:
        for part in ("shaders", "textures"):
            if (set_dir / part).is_dir():
                shutil.copytree(set_dir / part, Path(work) / part)
        env = dict(os.environ, DISPLAY=server.display, VK_DRIVER_FILES=LAVAPIPE_ICD, XDG_RUNTIME_DIR=work)
        env.pop("VK_INSTANCE_LAYERS", None)  # the layers change nothing that is cached
        started = time.monotonic()
        try:
            status = subprocess.run([str(LAUNCHER), "--frames", "3"], cwd=work, env=env, capture_output=True,
                                    timeout=60).returncode
        except subprocess.TimeoutExpired:
            status = "time-out"
        print(f"{set_dir.name}: {time.monotonic() - started:.2f} s, exit {status}")


def main(argv):
    server = Xserver()
    try:
        for name in argv[1:]:
            warm(server, Path(name))
    finally:
        server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
