"""The Windows program's resources, read back from the file by Windows' own
calls: version information from the project's version, the icon, and the
manifest's DPI, code page and long-path settings."""

import os

from wine_harness import LAUNCHER_WIN32


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def test_the_program_carries_its_version_icon_and_manifest(wine):
    version = os.environ.get("LAUNCHER_VERSION", "1.1.0")
    seen = dict(wine.inspect("resources", windows_path(LAUNCHER_WIN32)))
    assert seen.get("file_version") == f"{version}.0", seen
    assert seen.get("FileVersion") == version and seen.get("ProductVersion") == version, seen
    assert seen.get("OriginalFilename") == "launcher_win32.exe", seen
    assert seen.get("icon") == "PROGRAM_ICON", seen
    assert seen.get("icon_32_loads") == "1", seen
    assert seen.get("dpiAwareness") == "PerMonitorV2, PerMonitor", seen
    assert seen.get("activeCodePage") == "UTF-8", seen
    assert seen.get("longPathAware") == "true", seen
