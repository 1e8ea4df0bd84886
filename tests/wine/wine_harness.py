"""Runs launcher_win32.exe under Wine on a private Xvfb display with openbox,
Vulkan forwarded to the host's lavapipe with the validation layer on, and
drives it with real X input through xdotool.

One WineSession (display, window manager, Wine prefix, wineserver) serves a
whole test run; each WineRun is one program start in a fresh working folder.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# The screenshot reader and the PNG writer are the Linux end-to-end harness's.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from harness import (Bmp, BoundedProcess, RunBounds, bmp_header, fault_env, png_bytes, stop_xvfb,  # noqa: E402,F401
                     usage_text)

WINDOW_TITLE = "Vulkan Lumenvat launcher"
CONSOLE_TITLE = "Debug Output"
EXE_NAME = "launcher_win32.exe"
LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
LAYER_SETTINGS = """\
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.report_flags = error,warn,perf
khronos_validation.log_filename = vvl.log
"""

HERE = Path(__file__).resolve().parent
BUILD_DIR = Path(os.environ.get("LAUNCHER_BUILD_DIR", HERE.parents[1] / "build"))
LAUNCHER_WIN32 = Path(os.environ.get("LAUNCHER_WIN32", BUILD_DIR / EXE_NAME))
WIN_INSPECT = Path(os.environ.get("WIN_INSPECT", BUILD_DIR / "tests" / "wine" / "win_inspect.exe"))
PROBES_DIR = Path(os.environ.get("WINE_PROBES", BUILD_DIR / "wine_probes"))

# As the Linux runs' bounds (harness.RUN_BOUNDS), with room for Wine: a
# start that must bring up the wineserver again, and "--help", whose
# console stays for 44 s by design.
WINE_BOUNDS = RunBounds(seconds=120, peak_kib=1536 * 1024)


def missing_requirements():
    """Why the Wine tests cannot run here, or None."""
    for tool in ("wine", "wineserver", "wineboot", "Xvfb", "openbox", "xdotool"):
        if shutil.which(tool) is None:
            return f"{tool} is not installed"
    if not LAUNCHER_WIN32.is_file():
        return f"{LAUNCHER_WIN32} was not built"
    return None


def _run(args, env, timeout=30, check=True):
    result = subprocess.run([str(a) for a in args], env=env, capture_output=True, text=True, timeout=timeout)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed ({result.returncode}): {result.stderr}")
    return result


def wait_until(condition, timeout, interval=0.05):
    deadline = time.time() + timeout
    while True:
        value = condition()
        if value or time.time() >= deadline:
            return value
        time.sleep(interval)


class WineSession:
    """Xvfb (display chosen by the server itself), openbox and one Wine prefix."""

    def __init__(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="launcher-wine-"))
        self.xvfb = self.openbox = None
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

        xdg = self.tmp / "xdg"
        xdg.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items() if not k.startswith(("VK_", "WINE"))}
        self.env.update({
            "DISPLAY": self.display,
            "WINEPREFIX": str(self.tmp / "prefix"),
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "VK_DRIVER_FILES": LAVAPIPE_ICD,
            "XDG_RUNTIME_DIR": str(xdg),
        })
        self.openbox = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        if not wait_until(self._window_manager_running, 10):
            raise RuntimeError("openbox did not start")
        # The prefix is made once per session (about 15 s); the wineserver is
        # kept alive so that each program start takes well under a second.
        _run(["wineboot", "-i"], self.env, timeout=180)
        _run(["wineserver", "-w"], self.env, timeout=180)
        subprocess.run(["wineserver", "-p"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=30, check=True)

    def _window_manager_running(self):
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                capture_output=True, text=True)
        return "window id" in result.stdout

    def stop(self):
        if getattr(self, "env", None) and (self.tmp / "prefix").exists():
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True, timeout=60)
        if self.openbox is not None and self.openbox.poll() is None:
            self.openbox.kill()
            self.openbox.wait()
        stop_xvfb(self.xvfb, getattr(self, "display", None))
        shutil.rmtree(self.tmp, ignore_errors=True)

    def xdotool(self, *args, check=True, timeout=15):
        return _run(["xdotool", *args], self.env, timeout=timeout, check=check).stdout

    def inspect(self, *args):
        """win_inspect.exe's key=value report as a list of (key, value)."""
        # Through a file, not a pipe: a Wine service that the first program of
        # a session starts would hold a pipe open after the program ended.
        with tempfile.TemporaryFile(dir=self.tmp) as log:
            subprocess.run(["wine", str(WIN_INSPECT), *map(str, args)], env=self.env, stdout=log,
                           stderr=subprocess.DEVNULL, timeout=60)
            log.seek(0)
            out = log.read().decode(errors="replace")
        pairs = []
        for line in out.splitlines():
            key, _, value = line.partition("=")
            pairs.append((key, value))
        return pairs


def write_file(path, data):
    """Text or bytes under path, its folders made first."""
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    if isinstance(data, bytes):
        Path(path).write_bytes(data)
    else:
        Path(path).write_text(data)


def files_from(contents):
    """WineRun's files: (name, make) pairs that write each text or bytes."""
    def maker(data):
        return lambda path: write_file(path, data)
    return [(name, maker(data)) for name, data in contents.items()]


def write_png(path, rows):
    """An 8-bit RGBA PNG from rows of (r, g, b, a), the top row first."""
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_bytes(png_bytes(len(rows[0]), len(rows), rows))


RECORD_LINE = re.compile(r"^(\S+:\d+: (?:    Resulting from this error: )?)(.*\((?:VkResult|errno) -?\d+\))$")


def printed_records(output):
    """(caption, text) of every error record in the output, as its message box shows them."""
    records = []
    for line in output.splitlines():
        match = RECORD_LINE.match(line)
        if match:
            records.append((match.group(1), match.group(2) + "\n"))
    return records


class WineRun:
    """One start of launcher_win32.exe in a fresh working folder."""

    def __init__(self, session, shaders="report", args=(), textures=None, remove=(), env=None, files=(),
                 split_stderr=False, bounds=WINE_BOUNDS, start=None):
        """shaders: a set of tests/wine/probes by name, or the Path of a compiled set;
        env: more environment variables (e2e harness.fault_env, say);
        files: (name, make) pairs, make(path) puts something under the name first;
        split_stderr: standard error to stderr.txt (errors() reads it), which
        holds Wine's own notes too; otherwise it is dropped;
        bounds: the wall time and memory past which the run is killed and
        fails (harness.BoundedProcess);
        start: None runs the program straight from Wine (no console, standard
        output and error redirected); "explorer" through win_inspect with no
        console and no standard handles; "console" through win_inspect from
        its console, with the redirected handles handed on (cmd.exe's
        "prog > file")."""
        self.session = session
        self.dir = Path(tempfile.mkdtemp(prefix="run-", dir=session.tmp))
        if shaders is not None:
            source = shaders if isinstance(shaders, Path) else PROBES_DIR / shaders
            shutil.copytree(source / "shaders", self.dir / "shaders")
        for name in remove:
            (self.dir / name).unlink()
        for name, rows in (textures or {}).items():
            write_png(self.dir / "textures" / name, rows)
        for name, make in files:
            make(self.dir / name)
        (self.dir / "vk_layer_settings.txt").write_text(LAYER_SETTINGS)
        self.env = dict(session.env)
        self.env.update({
            "VK_INSTANCE_LAYERS": "VK_LAYER_KHRONOS_validation",
            "VK_LAYER_SETTINGS_PATH": str(self.dir / "vk_layer_settings.txt"),
        })
        self.env.update(env or {})
        self.out_path = self.dir / "stdout.txt"
        self.out_file = open(self.out_path, "wb")
        self.err_path = self.dir / "stderr.txt" if split_stderr else None
        self.err_file = open(self.err_path, "wb") if split_stderr else subprocess.DEVNULL
        self.started = time.time()
        prefix = {None: [], "explorer": [WIN_INSPECT, "start"], "console": [WIN_INSPECT, "start", "--console"]}[start]
        self.proc = BoundedProcess(["wine", *map(str, prefix), str(LAUNCHER_WIN32), *args], bounds, cwd=self.dir,
                                   env=self.env, stdout=self.out_file, stderr=self.err_file)
        self.window = None
        self.input_ready = False

    # --- output and exit ------------------------------------------------------
    def output(self):
        return self.out_path.read_bytes().decode(errors="replace")

    def errors(self):
        """Standard error (with split_stderr)."""
        return self.err_path.read_bytes().decode(errors="replace")

    def wait_output(self, text, timeout=40):
        wait_until(lambda: text in self.output() or self.proc.poll() is not None, timeout)
        return text in self.output()

    def validation_log(self):
        log = self.dir / "vvl.log"
        return log.read_text(errors="replace") if log.exists() else None

    def wait_exit(self, timeout=60):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"launcher_win32.exe did not exit within {timeout} s; output:\n{self.output()}")

    def finish(self, timeout=60):
        """Waits for the exit; returns (status, output) after insisting on a clean validation log."""
        status = self.wait_exit(timeout)
        self.close_files()
        log = self.validation_log()
        assert log is not None, "the validation layer wrote no log: was it loaded?"
        assert log.strip() == "", f"validation layer reported:\n{log}"
        return status, self.output()

    def close_files(self):
        self.out_file.close()
        if self.err_path is not None:
            self.err_file.close()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.close_files()

    # --- windows ------------------------------------------------------------------
    def find_window(self, title=WINDOW_TITLE, timeout=40):
        """The X window of the top-level window with this exact title."""
        pattern = "^" + re.escape(title) + "$"

        def search():
            if self.proc.poll() is not None:
                raise AssertionError(f"launcher_win32.exe exited early ({self.proc.returncode}):\n{self.output()}")
            found = self.session.xdotool("search", "--onlyvisible", "--name", pattern, check=False).split()
            return int(found[0]) if found else None

        window = wait_until(search, timeout)
        assert window, f"no window titled {title!r}; output:\n{self.output()}"
        if title == WINDOW_TITLE:
            self.window = window
        return window

    def window_exists_titled(self, title):
        pattern = "^" + re.escape(title) + "$"
        return bool(self.session.xdotool("search", "--onlyvisible", "--name", pattern, check=False).split())

    def window_exists(self, window):
        return window in map(int, self.session.xdotool("search", "--onlyvisible", "--name", ".", check=False).split())

    def client_geometry(self):
        out = _run(["xwininfo", "-id", self.window], self.env).stdout
        fields = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
        return int(fields["Width"]), int(fields["Height"])

    def activate(self, window=None):
        """Asks openbox to activate the window and waits (a while) until it is."""
        try:
            self.session.xdotool("windowactivate", "--sync", window or self.window, check=False, timeout=5)
        except subprocess.TimeoutExpired:
            pass  # a window on its way out never becomes active

    # --- input ------------------------------------------------------------------------
    def key(self, name, hold=0.1, after=0.15):
        """A real key press through XTEST, shorter than the auto-repeat delay."""
        self.session.xdotool("keydown", name)
        time.sleep(hold)
        self.session.xdotool("keyup", name)
        time.sleep(after)

    def hold_key(self, name, seconds):
        self.session.xdotool("keydown", name)
        time.sleep(seconds)
        self.session.xdotool("keyup", name)
        time.sleep(0.15)

    def move(self, x, y):
        self.session.xdotool("mousemove", "--window", self.window, x, y)
        time.sleep(0.1)

    def mouse_down(self, button=1):
        self.session.xdotool("mousedown", button)
        time.sleep(0.1)

    def mouse_up(self, button=1):
        self.session.xdotool("mouseup", button)
        time.sleep(0.1)

    def resize(self, width, height):
        self.session.xdotool("windowsize", self.window, width, height)

    def close_request(self):
        """The window manager's close button: a WM_DELETE_WINDOW client message."""
        from Xlib import X, display, protocol
        d = display.Display(self.session.display)
        try:
            w = d.create_resource_object("window", self.window)
            event = protocol.event.ClientMessage(
                window=w, client_type=d.intern_atom("WM_PROTOCOLS"),
                data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
            w.send_event(event, event_mask=X.NoEventMask)
            d.sync()
        finally:
            d.close()

    # --- screenshots ------------------------------------------------------------------
    def screenshots_done(self):
        return self.output().count("screenshot done")

    def _latest_screenshot(self):
        """The newest screenshot file (numbers taken by other files are skipped)."""
        files = [p for p in self.dir.glob("screenshot_*.bmp") if p.is_file() and not p.is_symlink()]
        return Bmp(max(files, key=lambda p: p.stat().st_mtime_ns).read_bytes())

    def wait_input_ready(self, timeout=60):
        """Activates the window and presses Z until a new screenshot shows
        that keys arrive: Wine takes keys only once the message loop runs and
        the window has the focus, after start-up and after a restore alike.
        Returns that screenshot."""
        if self.window is None:
            self.find_window()
        before = self.screenshots_done()
        deadline = time.time() + timeout
        while time.time() < deadline and self.screenshots_done() == before:
            if self.proc.poll() is not None:
                break
            self.activate()
            self.key("z", after=0)
            wait_until(lambda: self.screenshots_done() > before, 1.5)
        assert self.screenshots_done() > before, f"keys never reached the window; output:\n{self.output()}"
        time.sleep(0.3)  # a press still on its way lands before the counting starts
        self.input_ready = True
        return self._latest_screenshot()

    def screenshot(self, timeout=30):
        """Presses Z and returns the screenshot that it saved."""
        if not self.input_ready:
            self.wait_input_ready()
        before = self.screenshots_done()
        self.key("z")
        ok = wait_until(lambda: self.screenshots_done() > before or self.proc.poll() is not None, timeout)
        assert ok and self.screenshots_done() > before, f"no new screenshot; output:\n{self.output()}"
        return self._latest_screenshot()

    def screenshot_until(self, condition, timeout=40):
        """Screenshots until one satisfies condition; returns it (or the last one)."""
        deadline = time.time() + timeout
        while True:
            shot = self.screenshot()
            if condition(shot) or time.time() >= deadline:
                return shot
            time.sleep(0.2)

    # --- message boxes ------------------------------------------------------------------
    def answer_message_box(self, caption, timeout=40):
        """Waits for the message box with this caption, answers it with Return
        and waits for it to go; returns what win_inspect saw of it."""
        box = self.find_window(caption, timeout)
        seen = self.session.inspect("window", caption)
        self.activate(box)
        self.session.xdotool("windowfocus", "--sync", box, check=False)
        self.key("Return", hold=0.08, after=0)
        gone = wait_until(lambda: not self.window_exists(box), 10)
        assert gone, f"the message box {caption!r} stayed after Return"
        return seen
