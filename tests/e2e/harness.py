"""Runs the real launcher under a private Xvfb with lavapipe and the
validation layer, and drives it with real X input through xdotool."""

import collections
import os
import re
import select
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import zlib
from pathlib import Path

WINDOW_TITLE = "Vulkan Lumenvat launcher"
LAVAPIPE_ICD = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"
BUILD_DIR = Path(os.environ.get("LAUNCHER_BUILD_DIR", Path(__file__).resolve().parents[2] / "build"))
LAUNCHER = Path(os.environ.get("LAUNCHER", BUILD_DIR / "launcher"))
FAULT_LAYER_DIR = BUILD_DIR / "tests" / "fault_layer"
LAYER_SETTINGS = """\
khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG
khronos_validation.report_flags = error,warn,perf
khronos_validation.log_filename = vvl.log
"""


FIXTURES = Path(__file__).resolve().parents[1] / "fixtures"


def usage_text(program):
    """What "--help" prints (tests/fixtures/usage.txt, which the unit tests read too)."""
    return (FIXTURES / "usage.txt").read_text().replace("{program}", program)


def bmp_header(width, height):
    """The 122 header bytes of a width x height screenshot, built from
    tests/fixtures/bmp_header.txt (which the unit tests read too)."""
    pixels = width * height * 4
    named = {"W": width, "-H": -height, "P": pixels, "122+P": 122 + pixels}
    out = bytearray()
    for line in (FIXTURES / "bmp_header.txt").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        offset, size, value, _ = line.split(" ", 3)
        offset, size = int(offset), int(size)
        assert offset == len(out), line
        number = named[value] if value in named else int(value, 0)
        out += bytes(size) if size > 4 else (number % (1 << (8 * size))).to_bytes(size, "little")
    return bytes(out)


def fault_env(faults="", log=None):
    """The environment that loads the fault-injection layer above the
    validation layer (tests/fault_layer/fault_layer.cpp): faults as in
    LAUNCHER_FAULTS; log, a file that receives the name of every call the
    layer can fail."""
    env = {
        "VK_ADD_LAYER_PATH": str(FAULT_LAYER_DIR),
        "VK_INSTANCE_LAYERS": "VK_LAYER_LAUNCHER_fault_injection:VK_LAYER_KHRONOS_validation",
        "LAUNCHER_FAULTS": faults,
    }
    if log is not None:
        env["LAUNCHER_FAULT_LOG"] = str(log)
    return env


def shader_set(name):
    """The compiled folder of a probe set (tests/e2e/probes) or an example."""
    for base in (BUILD_DIR / "probes", BUILD_DIR / "examples"):
        if (base / name).is_dir():
            return base / name
    raise FileNotFoundError(f"no compiled shader set named {name} under {BUILD_DIR}")


def stop_xvfb(proc, display):
    """Ends an Xvfb with SIGTERM (SIGKILL if it does not end within a few
    seconds), then removes the lock file and socket that a server that was
    killed leaves behind, if they are still this server's."""
    if proc is None:
        return
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if not display:
        return
    number = display.lstrip(":")
    lock = Path(f"/tmp/.X{number}-lock")
    try:
        owner = int(lock.read_text().strip())
    except (OSError, ValueError):
        return
    if owner == proc.pid:
        lock.unlink(missing_ok=True)
        Path(f"/tmp/.X11-unix/X{number}").unlink(missing_ok=True)


class Xserver:
    """A private Xvfb on a display number that it picks itself (-displayfd,
    so that lock files left by servers that were killed never block a
    number); stopped by its PID."""

    def __init__(self, width=1920, height=1080):
        read_end, write_end = os.pipe()
        try:
            # -noreset: without it the server resets whenever its last client
            # leaves (the launcher quitting on a key press, say) and refuses
            # the connection of the xdotool call that releases the key.
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
                 "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.time() + 15
            while not number.endswith(b"\n") and time.time() < deadline:
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.time()))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    break
                number += chunk
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number.strip().decode()}"

    def stop(self):
        """Ends the server with SIGTERM, so that it removes its lock file and
        socket; SIGKILL if it does not end within a few seconds."""
        stop_xvfb(self.proc, getattr(self, "display", None))


# --- the bounds every run is held to -----------------------------------------------
def sanitizer_build(build_dir=BUILD_DIR):
    """Whether build_dir is the sanitizer build (its CMake cache says so)."""
    try:
        return "LAUNCHER_SANITIZE:BOOL=ON" in (Path(build_dir) / "CMakeCache.txt").read_text()
    except OSError:
        return False


RunBounds = collections.namedtuple("RunBounds", "seconds peak_kib")

# Generous: far above what a run here takes (at most 17 s and 760 MB, a
# bounded compile's 512 MB included, in the release build; 7 s and 700 MB
# in the sanitizer build's tables, which runs slower and keeps freed memory
# in quarantine), far below what a hang or a runaway reaches.
RUN_BOUNDS = (RunBounds(seconds=120, peak_kib=3 * 1024 * 1024) if sanitizer_build()
              else RunBounds(seconds=60, peak_kib=1536 * 1024))


def tree_rss_kib(pid):
    """The resident size of pid and all its descendants, in KiB."""
    total, pending = 0, [pid]
    while pending:
        current = pending.pop()
        try:
            status = Path(f"/proc/{current}/status").read_text()
        except OSError:
            continue
        found = re.search(r"^VmRSS:\s+(\d+) kB", status, re.M)
        total += int(found.group(1)) if found else 0
        pending += children_of(current)
    return total


class BoundedProcess(subprocess.Popen):
    """A process held to bounds on its wall time and on its memory: a
    watcher thread samples the resident size of its whole tree and kills it
    the moment it passes either, so that a hang or a runaway ends (and the
    test fails) instead of blocking the test or taking the machine's
    memory. Reaped with wait4, whose peak resident size (the larger of its
    own and of any child it waited for) is checked too, for a peak between
    two samples."""

    def __init__(self, args, bounds=RUN_BOUNDS, **kwargs):
        self.bounds = bounds
        self.usage = None  # resource.struct_rusage, once reaped
        self.ended = None  # time.monotonic() at the reaping
        self.breach = None  # why the watcher killed it
        self.sampled_peak_kib = 0
        self.started = time.monotonic()
        super().__init__(args, **kwargs)
        self._watcher = threading.Thread(target=self._watch, daemon=True)
        self._watcher.start()

    # subprocess reaps through these two: wait4 instead of waitpid.
    def _wait4(self, pid, flags):
        found, status, usage = os.wait4(pid, flags)
        if found == pid:
            self.usage, self.ended = usage, time.monotonic()
        return found, status

    def _internal_poll(self, _deadstate=None, **_):
        return super()._internal_poll(_deadstate=_deadstate, _waitpid=self._wait4)

    def _try_wait(self, wait_flags):
        try:
            return self._wait4(self.pid, wait_flags)
        except ChildProcessError:
            return self.pid, 0

    def _watch(self):
        while self.poll() is None:
            rss = tree_rss_kib(self.pid)
            self.sampled_peak_kib = max(self.sampled_peak_kib, rss)
            elapsed = time.monotonic() - self.started
            if rss > self.bounds.peak_kib:
                self._end(f"it grew to {rss} KiB with its children, past the bound of {self.bounds.peak_kib} KiB")
            elif elapsed > self.bounds.seconds:
                self._end(f"it still ran after {elapsed:.0f} s, past the bound of {self.bounds.seconds} s")
            time.sleep(0.05)

    def _end(self, why):
        self.breach = why
        for child in children_of(self.pid):
            try:
                os.kill(child, 9)
            except OSError:
                pass
        self.kill()

    def bound_problems(self):
        """What broke the bounds, once the process was reaped: a list of lines."""
        if self.breach:
            return [f"killed: {self.breach}"]
        problems = []
        if self.usage is not None and self.usage.ru_maxrss > self.bounds.peak_kib:
            problems.append(f"its peak resident size was {self.usage.ru_maxrss} KiB, past the bound of "
                            f"{self.bounds.peak_kib} KiB")
        if self.ended is not None and self.ended - self.started > self.bounds.seconds:
            problems.append(f"it ran {self.ended - self.started:.0f} s, past the bound of {self.bounds.seconds} s")
        return problems

    def figures(self):
        """(seconds from start to reaping, ru_maxrss in KiB), once reaped."""
        if self.usage is None:
            return None
        return self.ended - self.started, self.usage.ru_maxrss


def check_bounds(test, processes):
    """Fails the test if any of its (reaped) BoundedProcesses broke its
    bounds. With LAUNCHER_E2E_FIGURES set, appends each one's wall time and
    peak to that file: the figures that the bounds are chosen against."""
    figures_file = os.environ.get("LAUNCHER_E2E_FIGURES")
    problems = []
    for number, process in enumerate(processes):
        found = process.bound_problems()
        problems += [f"run {number} ({' '.join(map(str, process.args[-6:]))}): {line}" for line in found]
        if figures_file and process.figures():
            seconds, kib = process.figures()
            with open(figures_file, "a") as out:
                out.write(f"{test} {number} {seconds:.2f} s {kib} KiB\n")
    assert not problems, "\n".join(problems)


class Run:
    """One launcher process in a fresh working directory."""

    def __init__(self, xserver, shaders=None, args=(), textures=True, env=None, sync_validation=False,
                 workdir=None, wrapper=(), preexec=None, split_stderr=False, before_start=None, bounds=RUN_BOUNDS):
        """wrapper: a command that runs the launcher (such as strace);
        preexec: a function that the child runs before it starts it;
        bounds: the wall time and memory past which the run is killed and
        fails (BoundedProcess)."""
        self.x = xserver
        self.owns_dir = workdir is None  # removed again by kill()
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
        if before_start is not None:
            before_start(self.dir)
        # split_stderr: standard output (frames, say) and standard error go to
        # files of their own; output() then reads standard error.
        self.out_path = self.dir / ("stderr.txt" if split_stderr else "stdout.txt")
        self.out_file = open(self.out_path, "wb")
        self.stdout_path = self.dir / "stdout.bin" if split_stderr else self.out_path
        self.stdout_file = open(self.stdout_path, "wb") if split_stderr else self.out_file
        self.proc = BoundedProcess([*wrapper, str(LAUNCHER), *args], bounds, cwd=self.dir, env=self.env,
                                   stdout=self.stdout_file,
                                   stderr=self.out_file if split_stderr else subprocess.STDOUT, preexec_fn=preexec)
        self.window = None
        self.screenshot_latencies = collections.deque(maxlen=4)  # seconds from Z down to the saved file
        self.last_press = {}  # key name -> time.time() of its last press
        self.last_release = {}  # and of its last release

    # --- output -----------------------------------------------------------
    def output(self):
        return self.out_path.read_bytes().decode(errors="replace")

    def wait_output(self, text, timeout=30):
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

    def wait_exit(self, timeout=60):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError(f"launcher did not exit within {timeout} s; output:\n{self.output()}")

    def finish(self, timeout=60):
        """Waits for the exit and returns (status, output), insisting on a clean validation log."""
        status = self.wait_exit(timeout)
        self.out_file.close()
        self.stdout_file.close()
        log = self.validation_log()
        assert log.strip() == "", f"validation layer reported:\n{log}"
        return status, self.output()

    def describe(self):
        """For a failure message: the output, and whether the launcher still
        runs; if it does, where its threads are (gdb, when it may attach).
        The output is read first: stopping the threads makes a frame in
        flight miss its fence wait."""
        status = self.proc.poll()
        output = self.output()
        log = self.validation_log().strip()
        if log:
            output += f"\nvalidation layer so far:\n{log}"
        if status is not None:
            return f"launcher exited with {status}; output:\n{output}"
        try:
            trace = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-nx", "-ex", "thread apply all bt 12"],
                                   capture_output=True, text=True, timeout=60)
            stacks = "\n".join(line for line in trace.stdout.splitlines() if line.startswith(("#", "Thread")))
            stacks = stacks or trace.stderr.strip()
        except (OSError, subprocess.TimeoutExpired) as error:
            stacks = f"no stacks: {error}"
        return f"launcher still running; output:\n{output}\nits threads:\n{stacks}"

    def kill(self):
        """Ends the program if it still runs and removes the folder that this
        run made for itself (a failed test has shown its output by then)."""
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.out_file.close()
        self.stdout_file.close()
        if self.owns_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    # --- X input ------------------------------------------------------------
    def xdotool(self, *args, check=True, timeout=15):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                                timeout=timeout)
        if check and result.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(map(str, args))} failed: {result.stderr}")
        return result.stdout

    def find_window(self, timeout=30):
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
        # Not checked: a program on its way out (Escape was seen, the shut-down
        # runs) may have destroyed its window already. A press that finds no
        # window is lost, and the condition the caller waits for says so.
        self.xdotool("windowfocus", "--sync", self.window, check=False)

    def frame_allowance(self):
        """How long a key must stay down (and then up) to be seen alone in an
        event batch. The program reads its events once a frame, and a frame
        takes anything from 10 ms to most of a second, depending on the
        shader, the window size and how busy the machine is. A screenshot's
        latency is one to two frames, so the slowest of the last few stands
        in for a frame; capped, since a lost press inflates it."""
        latencies = self.screenshot_latencies
        return min(2.0, 1.2 * max(latencies)) if latencies else 0.0

    def key_down(self, name):
        """Presses a key through XTEST (a real event, with a time stamp, so
        that the program tells it from X's auto-repeat)."""
        self.focus()
        self.xdotool("keydown", name)
        self.last_press[name] = time.time()

    def key_up(self, name):
        self.xdotool("keyup", name)
        self.last_release[name] = time.time()

    def key(self, name, hold=0.12, after=0.12):
        """A real key press, held long enough that press and release arrive
        in different event batches."""
        allowance = self.frame_allowance()
        self.key_down(name)
        time.sleep(max(hold, allowance))
        self.key_up(name)
        time.sleep(max(after, allowance))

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

    # --- what the window shows --------------------------------------------------
    def capture(self, width, height, x=0, y=0):
        """The window's pixels as the X server holds them, read without a key
        press (so without touching the key state): rows of (r, g, b) tuples,
        top row first. The window has no alpha."""
        from Xlib import X, display
        d = display.Display(self.x.display)
        try:
            window = d.create_resource_object("window", self.window)
            image = window.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF)
            data = image.data
            stride = len(data) // height
            return [[(data[row * stride + 4 * col + 2], data[row * stride + 4 * col + 1], data[row * stride + 4 * col])
                     for col in range(width)] for row in range(height)]
        finally:
            d.close()

    def wait_capture(self, width, height, condition, timeout=30):
        """Captures the window until condition(rows) holds; returns the rows."""
        deadline = time.time() + timeout
        while True:
            rows = self.capture(width, height)
            if condition(rows):
                return rows
            if time.time() >= deadline or self.proc.poll() is not None:
                raise AssertionError(f"the window never showed what was waited for; "
                                     f"{self.describe()}")
            time.sleep(0.02)

    # --- screenshots ----------------------------------------------------------
    def screenshot(self, index=None, timeout=30):
        """Presses Z and returns the parsed BMP that it saved (the file that
        is new; with index, the file of that number). Z stays down until the
        file is there; holding it yields one screenshot only."""
        before = set(self.dir.glob("screenshot_*.bmp"))
        done_before = self.output().count("screenshot done")
        saved = []

        def done():
            if not saved and self.output().count("screenshot done") > done_before:
                saved.append(time.time())
            return bool(saved)

        if self.hold_until("z", done, timeout):
            self.screenshot_latencies.append(saved[0] - self.last_press["z"])
            if index is not None:
                return read_bmp(self.dir / f"screenshot_{index}.bmp")
            new = sorted(set(self.dir.glob("screenshot_*.bmp")) - before)
            assert len(new) == 1, f"new screenshot files: {new}"
            return read_bmp(new[0])
        raise AssertionError(f"no new screenshot; {self.describe()}")

    def hold_until(self, name, condition, timeout=40):
        """Holds a key down until condition() holds, the program ends or the
        time-out passes, then releases it; returns condition(). A held key
        is one press, seen at the program's next event batch, however busy
        the program is (setting up, rebuilding after a resize)."""
        deadline = time.time() + timeout
        self.key_down(name)
        try:
            while not condition() and self.proc.poll() is None and time.time() < deadline:
                time.sleep(0.02)
        finally:
            self.key_up(name)
        return condition()

    def quit_with_key(self, name="Escape", timeout=40):
        """Holds a quitting key until the program has ended; returns finish()."""
        self.hold_until(name, lambda: self.proc.poll() is not None, timeout)
        return self.finish()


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


class Picture:
    """Packed RGBA pixels, top row first: a decoded PNG file or a raw frame."""

    def __init__(self, width, height, rgba):
        self.width, self.height, self.rgba = width, height, bytes(rgba)
        assert len(self.rgba) == width * height * 4

    def pixel(self, x, y):
        off = (y * self.width + x) * 4
        return tuple(self.rgba[off:off + 4])

    def word24(self, x, y):
        """The 24-bit value a probe packed into red (low byte), green and blue."""
        r, g, b, _ = self.pixel(x, y)
        return r | (g << 8) | (b << 16)

    def alphas(self):
        return set(self.rgba[3::4])


def _unfilter(raw, width, height, bpp):
    """Undoes the PNG row filters (None, Sub, Up, Average, Paeth)."""
    stride = width * bpp
    out = bytearray(stride * height)
    prev = bytearray(stride)
    pos = 0
    for y in range(height):
        kind = raw[pos]
        row = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
            elif kind != 0:
                raise ValueError(f"PNG filter type {kind}")
        out[y * stride:(y + 1) * stride] = row
        prev = row
    return out


def read_png(path):
    """An 8-bit RGBA PNG file (what the program writes) as a Picture; checks
    every chunk's CRC on the way."""
    data = Path(path).read_bytes()
    assert data[:8] == PNG_SIGNATURE, f"{path} is not a PNG file"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack_from(">I", data, pos + 8 + length)[0]
        assert crc == zlib.crc32(kind + body), f"{path}: bad CRC in {kind}"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, color_type, _, _, interlace = header
    assert (depth, color_type, interlace) == (8, 6, 0), f"{path}: not 8-bit RGBA, non-interlaced"
    return Picture(width, height, _unfilter(zlib.decompress(idat), width, height, 4))


# --- fixtures that the tests make themselves -----------------------------------
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_bytes(width, height, rows, color_type=6, bit_depth=8, palette=None):
    """A PNG file of our own. rows: top row first, each a list of pixels; a
    pixel is a tuple of samples (grey; grey, alpha; r, g, b; r, g, b, a) or,
    for color_type 3, a palette index. palette: list of (r, g, b)."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter type None
        samples = [s for pixel in row for s in ((pixel,) if isinstance(pixel, int) else pixel)]
        if bit_depth == 16:
            raw += b"".join(struct.pack(">H", s) for s in samples)
        elif bit_depth == 8:
            raw += bytes(samples)
        else:
            per_byte = 8 // bit_depth
            for i in range(0, len(samples), per_byte):
                group = samples[i:i + per_byte]
                byte = 0
                for j, s in enumerate(group):
                    byte |= s << (8 - bit_depth * (j + 1))
                raw.append(byte)
    data = PNG_SIGNATURE
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0))
    if palette is not None:
        data += png_chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    data += png_chunk(b"IDAT", zlib.compress(bytes(raw)))
    data += png_chunk(b"IEND", b"")
    return data


def png_header_only(width, height):
    """A PNG whose header declares width x height RGBA8 pixels, followed by a
    few bytes of image data only."""
    return (PNG_SIGNATURE + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(b"\0" * 64)) + png_chunk(b"IEND", b""))


def working_dir(base, shaders, textures=None):
    """A working directory under base with the compiled shaders of a set and
    the given texture files ({name: bytes}), ready before the launcher starts.
    Pass it to launch(workdir=...) without shaders=."""
    base = Path(base)
    shutil.copytree(shader_set(shaders) / "shaders", base / "shaders")
    if textures:
        (base / "textures").mkdir()
        for name, data in textures.items():
            (base / "textures" / name).write_bytes(data)
    return base


def readout_cell(shot, column, row):
    """The centre of a cell of the probes/readout grid (8 columns by 4 rows,
    row 0 at the top)."""
    return int((column + 0.5) * shot.width / 8), int((row + 0.5) * shot.height / 4)


def readout(shot, column, row):
    """The word in a readout cell."""
    return shot.word(*readout_cell(shot, column, row))


def readout_pixel(shot, column, row):
    return shot.pixel(*readout_cell(shot, column, row))


def peak_rss_kib(run):
    """The launcher's peak resident set size (VmHWM) in KiB while it runs."""
    for line in Path(f"/proc/{run.proc.pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise AssertionError("no VmHWM line")


# --- the push-constant block as probes/report and probes/session show it ------
# Row 0 of their picture holds the 68-byte block word by word, in block order.
PUSH_FIELDS = ("mouse_x", "mouse_y", "click_x", "click_y", "year", "month", "day", "seconds",
               "left_down", "right_down", "width", "height", "shader_toggle", "state_flags",
               "time", "time_delta", "frame")
PUSH_UINT_FIELDS = {"left_down", "right_down", "shader_toggle", "state_flags"}


def push_block(shot):
    """The push constants that the image pass of a screenshot's frame got:
    floats as floats, the flags as unsigned words, the frame as a signed word."""
    values = {}
    for column, name in enumerate(PUSH_FIELDS):
        if name in PUSH_UINT_FIELDS:
            values[name] = shot.word(column, 0)
        elif name == "frame":
            values[name] = shot.int_at(column, 0)
        else:
            values[name] = shot.float_at(column, 0)
    return values


# --- taps ---------------------------------------------------------------------------
# A tap is one press however it falls into the launcher's event batches. The
# program acts on a key's press once per pass of its loop, so two taps of one
# key that reach it in one batch flip a flag once: a tap holds the key for
# half a second (X starts repeating it only after 660 ms) and waits after it.
def tap(run, name, hold=0.5, after=0.4):
    run.key(name, hold=hold, after=after)


def cpu_use(pid, seconds=3.0):
    """CPU seconds (user and system) that a process uses over the next
    `seconds`, and the wall time that measured."""
    def used():
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    before, started = used(), time.monotonic()
    time.sleep(seconds)
    return used() - before, time.monotonic() - started


def wait_for_count(run, text, count, timeout=40):
    """Waits until the launcher's output holds text at least count times."""
    deadline = time.time() + timeout
    while run.output().count(text) < count:
        if time.time() >= deadline or run.proc.poll() is not None:
            raise AssertionError(f"waited for {count} x {text!r}; {run.describe()}")
        time.sleep(0.02)


def start_report(launch, **kwargs):
    """The report probe, drawing: a first screenshot (one press of Z) waits for that."""
    run = launch(shaders="report", **kwargs)
    run.find_window()
    run.screenshot()
    return run


def quit_cleanly(run):
    """Quits with Escape, insists on status 0 and returns the output."""
    status, out = run.quit_with_key("Escape")
    assert status == 0
    return out


def tap_until(run, name, field, value, attempts=3):
    """Taps a toggling key until a screenshot shows the push-constant field
    at value, and returns that screenshot's block. A tap can be lost (see
    above), and the tests after it rely on the state it sets."""
    for _ in range(attempts):
        tap(run, name)
        block = push_block(run.screenshot())
        if block[field] == value:
            return block
    raise AssertionError(f"{attempts} taps of {name} left {field} at {block[field]}, not {value}")


def macro_bomb(in_preprocessor=False):
    """A fragment source of forty levels of macros, each using the one
    below twice (2^40 tokens). Used in main's code, glslang's memory grows
    without end; used in an #if, its preprocessor counts on at a steady size."""
    lines = ["#version 450", "layout(location = 0) out vec4 color;", "#define M0 1 +"]
    lines += [f"#define M{n} M{n - 1} M{n - 1}" for n in range(1, 41)]
    if in_preprocessor:
        lines += ["#if M40 1", "#endif", "void main() { color = vec4(1.0); }"]
    else:
        lines += ["void main() { color = vec4(M40 0.0); }"]
    return "\n".join(lines) + "\n"


def check_macro_bombs_named(out):
    """The output of a set-up whose main.frag is macro_bomb() and whose
    buf.frag is macro_bomb(in_preprocessor=True): it fails once, and each
    compile is named with the bound it exceeded (main's memory, or its CPU
    time where the build is slow enough for that to come first)."""
    assert out.count("Could not load the shaders") == 1, out
    main = [line for line in out.splitlines() if line.startswith("shaders/main.frag")]
    buf = [line for line in out.splitlines() if line.startswith("shaders/buf.frag")]
    assert len(main) == 1 and re.fullmatch(r"shaders/main\.frag: the compile exceeded its (memory bound \(512 MB\)|"
                                           r"time bound \(5 s of CPU time, 20 s in all\))", main[0]), out
    assert buf == ["shaders/buf.frag: the compile exceeded its time bound (5 s of CPU time, 20 s in all)"], out


def children_of(pid):
    """The process ids of pid's children (a compile in a process of its own)."""
    found = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            found += [int(word) for word in (task / "children").read_text().split()]
        except OSError:
            pass
    return found


def peak_kb(out):
    """The peak resident size that /usr/bin/time -f 'peak %M KB' printed: the
    program's or any waited-for child's, whichever was larger."""
    found = re.findall(r"^peak (\d+) KB$", out, re.M)
    assert len(found) == 1, out
    return int(found[0])


def wait_exit_below(run, limit_kb, timeout=120):
    """wait_exit, but a run that grows past limit_kb is killed at once and
    fails: a runaway must not take the machine's memory with it."""
    deadline = time.time() + timeout
    while run.proc.poll() is None:
        if tree_rss_kib(run.proc.pid) > limit_kb:
            run.proc.kill()
            raise AssertionError(f"the run grew past {limit_kb} KB; output:\n{run.output()}")
        if time.time() >= deadline:
            run.proc.kill()
            raise AssertionError(f"launcher did not exit within {timeout} s; output:\n{run.output()}")
        time.sleep(0.05)
    return run.proc.returncode
