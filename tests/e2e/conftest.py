import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
from harness import Run, Xserver, check_bounds  # noqa: E402


@pytest.fixture(scope="module")
def xserver():
    server = Xserver()
    yield server
    server.stop()


@pytest.fixture
def launch(xserver, request):
    """launch(shaders=..., args=...) starts the launcher; leftovers are
    killed, and every run is held to its bounds on time and memory."""
    runs = []

    def start(**kwargs):
        run = Run(xserver, **kwargs)
        runs.append(run)
        return run

    yield start
    for run in runs:
        run.kill()
    check_bounds(request.node.nodeid, [run.proc for run in runs])
