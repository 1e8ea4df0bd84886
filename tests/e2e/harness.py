"""Runs the real launcher under a private Xvfb with lavapipe and the
validation layer, and drives it with real X input through xdotool."""

import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
from pathlib import Path

WINDOW_TITLE = "Vulkan Lumenvat launcher"
LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
BUILD_DIR = Path(os.environ.get("LAUNCHER_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
LAUNCHER = Path(os.environ.get("LAUNCHER", BUILD_DIR / "launcher"))
LAYER_SETTINGS = """\
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.report_flags = error,warn,perf
khronos_validation.log_filename = vvl.log
"""


def shader_set(name):
    """The compiled folder of a probe set (tests/e2e/probes) or an example."""
    for base in (BUILD_DIR / "probes", BUILD_DIR / "examples"):
        if (base / name).is_dir():
            return base / name
    raise FileNotFoundError(f"no compiled shader set named {name} under {BUILD_DIR}")


class Xserver:
    """A private Xvfb on the first free display number; killed by its PID."""

    def __init__(self, width=1920, height=1080):
        self.proc = None
        for number in range(200, 400):
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            proc = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 10
            while time.time() < deadline and proc.poll() is None:
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    self.proc, self.display = proc, f":{number}"
                    return
                time.sleep(0.05)
            proc.kill()
            proc.wait()
        raise RuntimeError("no free X display")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Run:
    """One launcher process in a fresh working directory."""

    def __init__(self, xserver, shaders=None, args=(), textures=True, env=None, sync_validation=False,
                 workdir=None):
        self.x = xserver
        self.dir = Path(workdir or tempfile.mkdtemp(prefix="launcher-e2e-"))
        if shaders is not None:
            src = shader_set(shaders) if isinstance(shaders, str) else Path(shaders)
            shutil.copytree(src / "shaders", self.dir / "shaders")
            if textures and (src / "textures").is_dir():
                shutil.copytree(src / "textures", self.dir / "textures")
        (self.dir / "vk_layer_settings.txt").write_text(LAYER_SETTINGS)
        xdg = self.dir / "xdg"
        xdg.mkdir(mode=0o700, exist_ok=True)
        self.env = dict(os.environ)
        self.env.update({
            "DISPLAY": xserver.display,
            "VK_DRIVER_FILES": LAVAPIPE_ICD,
            "XDG_RUNTIME_DIR": str(xdg),
            "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation",
            "VK_LAYER_SETTINGS_PATH": str(self.dir / "vk_layer_settings.txt"),
        })
        if sync_validation:
            self.env["VK_LAYER_ENABLES"] = "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT"
        if env:
            for key, value in env.items():
                if value is None:
                    self.env.pop(key, None)
                else:
                    self.env[key] = value
        self.out_path = self.dir / "stdout.txt"
        self.out_file = open(self.out_path, "wb")
        self.proc = subprocess.Popen([str(LAUNCHER), *args], cwd=self.dir, env=self.env,
                                     stdout=self.out_file, stderr=subprocess.STDOUT)
        self.window = None

    # --- output -----------------------------------------------------------
    def output(self):
        return self.out_path.read_bytes().decode(errors="replace")

    def wait_output(self, text, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.output():
                return True
            if self.proc.poll() is not None:
                return text in self.output()
            time.sleep(0.02)
        return False

    def validation_log(self):
        log = self.dir / "vvl.log"
        return log.read_text(errors="replace") if log.exists() else ""

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"launcher did not exit within {timeout} s; output:\n{self.output()}")

    def finish(self, timeout=20):
        """Waits for the exit and returns (status, output), insisting on a clean validation log."""
        status = self.wait_exit(timeout)
        self.out_file.close()
        log = self.validation_log()
        assert log.strip() == "", f"validation layer reported:\n{log}"
        return status, self.output()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out_file.close()

    # --- X input ------------------------------------------------------------
    def xdotool(self, *args, check=True, timeout=15):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(map(str, args))} failed: {result.stderr}")
        return result.stdout

    def find_window(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError(f"launcher exited early ({self.proc.returncode}):\n{self.output()}")
            out = self.xdotool("search", "--name", f"^{WINDOW_TITLE}$", check=False).split()
            if out:
                self.window = int(out[0])
                self.xdotool("windowfocus", "--sync", self.window, check=False)
                return self.window
            time.sleep(0.05)
        raise AssertionError(f"no window titled {WINDOW_TITLE!r}; output:\n{self.output()}")

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window)

    def key(self, name, hold=0.12, after=0.12):
        """A real key press through XTEST, held long enough that press and
        release arrive in different event batches."""
        self.focus()
        self.xdotool("keydown", name)
        time.sleep(hold)
        self.xdotool("keyup", name)
        time.sleep(after)

    def keycode(self, code, hold=0.12, after=0.12):
        self.key(str(code), hold, after)

    def move(self, x, y):
        self.xdotool("mousemove", "--window", self.window, x, y)

    def click(self, button=1):
        self.xdotool("click", button)

    def mouse_down(self, button=1):
        self.xdotool("mousedown", button)

    def mouse_up(self, button=1):
        self.xdotool("mouseup", button)

    def resize(self, width, height):
        self.xdotool("windowsize", self.window, width, height)

    def geometry(self):
        out = subprocess.run(["xwininfo", "-id", str(self.window)], env=self.env, capture_output=True,
                             text=True).stdout
        fields = {}
        for line in out.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key.strip()] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def close_request(self):
        """The window manager's close: a WM_DELETE_WINDOW ClientMessage."""
        script = (
            "import sys\n"
            "from Xlib import display, X, protocol\n"
            "d = display.Display()\n"
            "w = d.create_resource_object('window', int(sys.argv[1]))\n"
            "ev = protocol.event.ClientMessage(window=w, client_type=d.intern_atom('WM_PROTOCOLS'),\n"
            "    data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))\n"
            "w.send_event(ev, event_mask=X.NoEventMask)\n"
            "d.sync()\n")
        subprocess.run(["/usr/bin/python3", "-c", script, str(self.window)], env=self.env, check=True, timeout=10)

    # --- screenshots ----------------------------------------------------------
    def screenshot(self, index=None, timeout=10):
        """Presses Z and returns the parsed BMP that it saved."""
        if index is None:
            index = len(list(self.dir.glob("screenshot_*.bmp")))
        done_before = self.output().count("screenshot done")
        self.key("z")
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.output().count("screenshot done") > done_before:
                return read_bmp(self.dir / f"screenshot_{index}.bmp")
            if self.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError(f"no screenshot_{index}.bmp; output:\n{self.output()}")


class Bmp:
    def __init__(self, data):
        self.data = data
        self.width = struct.unpack_from("<i", data, 18)[0]
        self.height = -struct.unpack_from("<i", data, 22)[0]

    def pixel(self, x, y):
        """(r, g, b, a) of the pixel at x from the left, y from the TOP."""
        off = 122 + (y * self.width + x) * 4
        a, b, g, r = self.data[off:off + 4]
        return (r, g, b, a)

    def pixel_from_bottom(self, x, y):
        return self.pixel(x, self.height - 1 - y)

    def word(self, x, y):
        """The 32-bit value a probe packed into one pixel (r is the low byte)."""
        r, g, b, a = self.pixel(x, y)
        return r | (g << 8) | (b << 16) | (a << 24)

    def float_at(self, x, y):
        return struct.unpack("<f", struct.pack("<I", self.word(x, y)))[0]

    def int_at(self, x, y):
        return struct.unpack("<i", struct.pack("<I", self.word(x, y)))[0]


def read_bmp(path):
    return Bmp(Path(path).read_bytes())
