import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wine_harness  # noqa: E402
from harness import check_bounds  # noqa: E402

# CTest reports the whole stage as skipped when this text is printed.
SKIP_MARK = "Wine tests skipped:"


def pytest_collection_modifyitems(config, items):
    reason = wine_harness.missing_requirements()
    if reason is None:
        return
    print(f"\n{SKIP_MARK} {reason}")
    for item in items:
        item.add_marker(pytest.mark.skip(reason=f"{SKIP_MARK} {reason}"))


@pytest.fixture(scope="session")
def wine():
    """Display, window manager and Wine prefix, made once for all tests."""
    session = wine_harness.WineSession()
    yield session
    session.stop()


@pytest.fixture
def launch(wine, request):
    """launch(shaders=..., args=..., textures=..., remove=...) starts the
    program; leftovers are killed, and every run is held to its bounds on
    time and memory."""
    runs = []

    def start(**kwargs):
        run = wine_harness.WineRun(wine, **kwargs)
        runs.append(run)
        return run

    yield start
    for run in runs:
        run.kill()
    check_bounds(request.node.nodeid, [run.proc for run in runs])
