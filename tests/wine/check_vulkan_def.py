"""Checks that cmake/vulkan-1.def lists every Vulkan function that the
sources of the Windows program call, so that a new call shows up here with
its name rather than as an undefined reference in the cross build."""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CALL = re.compile(r"\b(vk[A-Z]\w*)\s*\(")
# Functions of the other platform, which the Windows program does not build.
OTHER_PLATFORM = {"vkCreateXcbSurfaceKHR"}


def called_functions():
    names = set()
    for folder in ("launcher", "vk_utils"):
        for path in (ROOT / folder).rglob("*"):
            if path.suffix in (".cpp", ".h") and not path.name.startswith("xcb_"):
                names.update(CALL.findall(path.read_text(errors="replace")))
    # Our own helpers are named vk_..., Vulkan's vkX...; only the latter match.
    return names - OTHER_PLATFORM


def listed_functions():
    lines = (ROOT / "cmake" / "vulkan-1.def").read_text().splitlines()
    exports = lines[lines.index("EXPORTS") + 1:]
    return {line.strip() for line in exports if line.strip() and not line.strip().startswith(";")}


def main():
    called, listed = called_functions(), listed_functions()
    missing = sorted(called - listed)
    if missing:
        print("cmake/vulkan-1.def lacks: " + ", ".join(missing))
        return 1
    if "vkCreateWin32SurfaceKHR" not in listed:
        print("cmake/vulkan-1.def lacks vkCreateWin32SurfaceKHR")
        return 1
    print(f"cmake/vulkan-1.def lists all {len(called)} functions called")
    return 0


if __name__ == "__main__":
    sys.exit(main())
