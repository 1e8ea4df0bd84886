"""Gives a drawing test two more tries when, and only when, it failed because
a frame missed the launcher's one-second wait.

The launcher ends when a fence or an image acquisition is not done within one
second. A frame of our probe shaders takes a few tens of milliseconds, even on
two cores with a cold shader cache, yet a stall of a shared CI host has pushed
single frames past the second. Such a failure says nothing about the code
under test, so the test runs again after a pause. Any other failure, and a
time-out whose run also has validation messages, fails at once. Reruns show as
"R" in pytest's progress line and as "rerun" in its summary.
"""
import pytest

# Matched against the failure's message, which carries the launcher's output
# (e2e: Run.describe and the assertions on the output; Wine: the same).
MISSED_FRAME_ONLY = (
    r"(?s)\A(?!.*validation layer)"
    r".*(fence failed\r?\n[^\n]*Timeout \(VkResult 2\)|A whole second and no image)"
)
RERUNS = 2
RERUN_DELAY_SECONDS = 10


def pytest_configure(config):
    if not config.pluginmanager.hasplugin("rerunfailures"):
        raise pytest.UsageError("pytest-rerunfailures is missing; scripts/install-deps installs it")
    config.option.reruns = RERUNS
    config.option.reruns_delay = RERUN_DELAY_SECONDS
    config.option.only_rerun = [MISSED_FRAME_ONLY]
