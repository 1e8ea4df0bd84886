"""Failures that lavapipe never produces, made at the Vulkan call boundary
by the fault-injection layer (tests/fault_layer): the real program's exact
reports, its exit status and its recovery, with the validation layer below
watching every call that reaches the driver."""

import re

import pytest

from harness import Run, fault_env

SHADERS = "solid"
FRAMES = ["--frames", "6"]
STILL_WORKING = "The GPU is still working on the frame; waiting for it.\n"
RED = (255, 0, 0, 255)


def report(text):
    """The record line of a report: the source file and line, then the text."""
    return r"(?:launcher|vk_utils)/[\w/]+\.cpp:\d+: " + re.escape(text) + r"\n"


def cause(text):
    """The record line of a report's cause."""
    return r"(?:launcher|vk_utils)/[\w/]+\.cpp:\d+:     Resulting from this error: " + re.escape(text) + r"\n"


def start_lines(clean_out):
    """The start-up lines up to the GPU's, before the set-up's own lines."""
    lines = clean_out.splitlines(keepends=True)
    gpu = next(i for i, line in enumerate(lines) if line.startswith("Vulkan GPU"))
    return "".join(lines[:gpu + 1])


def device_lost():
    return report("Device lost (VkResult -4)")


@pytest.fixture(scope="module")
def clean(xserver, tmp_path_factory):
    """A run through the layer without faults: its output, and the calls the
    layer could have failed, in order. The cases count calls in it."""
    log = tmp_path_factory.mktemp("calls") / "calls.txt"
    run = Run(xserver, shaders=SHADERS, args=FRAMES, env=fault_env(log=log))
    try:
        status, out = run.finish()
    finally:
        run.kill()
    assert status == 0, out
    return out, log.read_text().split()


def before_first_acquire(calls, name):
    return calls[:calls.index("vkAcquireNextImageKHR")].count(name)


def faulty_run(launch, tmp_path, faults, args=()):
    log = tmp_path / "calls.txt"
    return launch(shaders=SHADERS, args=args, env=fault_env(faults, log=log)), log


# The acquisition reports a lost surface before the frame makes a new one.
SURFACE_LOST_AT_ACQUISITION = re.escape("Couldn't acquire image\n") + report("Surface lost (VkResult -1000000000)")

# (faults, exit status, what follows the output of a clean run, calls made
# in the whole run). `faults` is a function of the clean run's calls.
# Counted before the first image acquisition: the submissions, recordings
# and fence waits of the set-up and of frame 0's four buffer passes; the
# next ones are frame 0's image pass, then frame 1's BUF0, BUF1 and so on.
FRAME_CASES = {
    "acquisition out of date, rebuilt": (
        lambda calls: "vkAcquireNextImageKHR:2:VK_ERROR_OUT_OF_DATE_KHR", 0, "",
        {"vkCreateSwapchainKHR": 2, "vkCreateXcbSurfaceKHR": 1}),
    "acquisition surface lost, new surface": (
        lambda calls: "vkAcquireNextImageKHR:2:VK_ERROR_SURFACE_LOST_KHR", 0, SURFACE_LOST_AT_ACQUISITION,
        {"vkCreateSwapchainKHR": 2, "vkCreateXcbSurfaceKHR": 2}),
    "acquisition surface lost, no new surface": (
        lambda calls: "vkAcquireNextImageKHR:2:VK_ERROR_SURFACE_LOST_KHR,"
                      "vkCreateXcbSurfaceKHR:2:VK_ERROR_OUT_OF_HOST_MEMORY", 1,
        SURFACE_LOST_AT_ACQUISITION + re.escape("Could not create surface.\n")
        + report("Out of host memory (VkResult -1)"),
        {"vkCreateSwapchainKHR": 1}),
    "acquisition suboptimal": (
        lambda calls: "vkAcquireNextImageKHR:2:VK_SUBOPTIMAL_KHR", 0,
        re.escape("presentation is suboptimal.\n"), {"vkCreateSwapchainKHR": 1}),
    "acquisition time-out": (
        lambda calls: "vkAcquireNextImageKHR:2:VK_TIMEOUT", 0, re.escape(STILL_WORKING),
        {"vkCreateSwapchainKHR": 1}),
    "acquisition device lost": (
        lambda calls: "vkAcquireNextImageKHR:2:VK_ERROR_DEVICE_LOST", 1,
        re.escape("Couldn't acquire image\n") + device_lost(), {}),
    "presentation out of date, rebuilt": (
        lambda calls: "vkQueuePresentKHR:2:VK_ERROR_OUT_OF_DATE_KHR", 0, "",
        {"vkCreateSwapchainKHR": 2, "vkCreateXcbSurfaceKHR": 1}),
    "presentation surface lost, new surface": (
        lambda calls: "vkQueuePresentKHR:2:VK_ERROR_SURFACE_LOST_KHR", 0, "",
        {"vkCreateSwapchainKHR": 2, "vkCreateXcbSurfaceKHR": 2}),
    "presentation device lost": (
        lambda calls: "vkQueuePresentKHR:2:VK_ERROR_DEVICE_LOST", 1,
        re.escape("Failed to queue image for presentation\n") + device_lost(), {}),
    "submission of a buffer pass": (
        lambda calls: f"vkQueueSubmit:{before_first_acquire(calls, 'vkQueueSubmit') + 4}:VK_ERROR_DEVICE_LOST", 1,
        re.escape("BUF: Failed to submit BUF2\n") + device_lost(), {}),
    "submission of the image pass": (
        lambda calls: f"vkQueueSubmit:{before_first_acquire(calls, 'vkQueueSubmit') + 1}:"
                      "VK_ERROR_OUT_OF_DEVICE_MEMORY", 1,
        re.escape("Failed to submit the image pass\n") + report("Out of device memory (VkResult -2)"), {}),
    "recording of a buffer pass": (
        lambda calls: f"vkEndCommandBuffer:{before_first_acquire(calls, 'vkEndCommandBuffer') + 2}:"
                      "VK_ERROR_OUT_OF_HOST_MEMORY", 1,
        re.escape("BUF: Couldn't end recording the command buffer of BUF0\n")
        + report("Out of host memory (VkResult -1)") + re.escape("Error on rendering buffers \n"), {}),
    "recording of the image pass": (
        lambda calls: f"vkEndCommandBuffer:{before_first_acquire(calls, 'vkEndCommandBuffer') + 1}:"
                      "VK_ERROR_OUT_OF_DEVICE_MEMORY", 1,
        re.escape("Couldn't end recording the command buffer of the image pass\n")
        + report("Out of device memory (VkResult -2)"), {}),
    "begin of the image pass": (
        lambda calls: f"vkBeginCommandBuffer:{before_first_acquire(calls, 'vkBeginCommandBuffer') + 1}:"
                      "VK_ERROR_OUT_OF_HOST_MEMORY", 1,
        re.escape("Couldn't even begin recording a command buffer\n") + report("Out of host memory (VkResult -1)"),
        {}),
    "fence reset of the image pass": (
        lambda calls: f"vkResetFences:{before_first_acquire(calls, 'vkResetFences') + 1}:VK_ERROR_DEVICE_LOST", 1,
        re.escape("Failed to reset fence\n") + device_lost(), {}),
    # A rebuild makes new chain semaphores (the start-up made four
    # semaphores): without them the program ends.
    "chain semaphore of a rebuild": (
        lambda calls: "vkAcquireNextImageKHR:2:VK_ERROR_OUT_OF_DATE_KHR,vkCreateSemaphore:5:VK_ERROR_OUT_OF_HOST_MEMORY",
        1, re.escape("Failed to create wait-render semaphore\n") + report("Out of host memory (VkResult -1)")
        + re.escape("Nothing can be drawn, so the run ends before its 6 frames (--frames).\n"), {}),
    "device lost in a fence wait": (
        lambda calls: f"vkWaitForFences:{before_first_acquire(calls, 'vkWaitForFences') + 1}:VK_ERROR_DEVICE_LOST",
        1, re.escape("Wait for fence failed\n") + device_lost() + re.escape("Error on rendering buffers \n"), {}),
    # Frame 1: the essentials' fence before BUF0, then the buffer fence
    # before BUF1 (BUF0 of frame 1 waits on frame 0's last buffer pass).
    "device lost in the wait for the last buffer pass": (
        lambda calls: f"vkWaitForFences:{before_first_acquire(calls, 'vkWaitForFences') + 2}:VK_ERROR_DEVICE_LOST",
        1, re.escape("Wait for main fence failed\n") + device_lost(), {}),
    "device lost in the wait for the previous buffer pass": (
        lambda calls: f"vkWaitForFences:{before_first_acquire(calls, 'vkWaitForFences') + 3}:VK_ERROR_DEVICE_LOST",
        1, re.escape("Wait for buf fence failed\n") + device_lost(), {}),
    "begin of a buffer pass": (
        lambda calls: f"vkBeginCommandBuffer:{before_first_acquire(calls, 'vkBeginCommandBuffer') + 2}:"
                      "VK_ERROR_OUT_OF_HOST_MEMORY", 1,
        re.escape("BUF: Couldn't even begin recording a command buffer\n")
        + report("Out of host memory (VkResult -1)") + re.escape("Error on rendering buffers \n"), {}),
    "fence reset of a buffer pass": (
        lambda calls: f"vkResetFences:{before_first_acquire(calls, 'vkResetFences') + 2}:VK_ERROR_DEVICE_LOST", 1,
        re.escape("Failed to reset fence\n") + device_lost(), {}),
}


@pytest.mark.parametrize("case", FRAME_CASES)
def test_a_failure_in_the_frame_loop(launch, tmp_path, clean, case):
    faults, status, follows, made = FRAME_CASES[case]
    clean_out, calls = clean
    run, log = faulty_run(launch, tmp_path, faults(calls), FRAMES)
    got_status, out = run.finish()
    assert re.fullmatch(re.escape(clean_out) + follows, out), out
    assert got_status == status, out
    made_calls = log.read_text().split()
    for name, count in made.items():
        assert made_calls.count(name) == count, name


# Set-up failures: the program says why, keeps its window without drawing
# and ends at Escape with status 0. (The render essentials make two
# semaphores and a fence before the buffer passes' chain semaphores and fence.)
SETUP_CASES = {
    "wait-render semaphore": ("vkCreateSemaphore:3:VK_ERROR_OUT_OF_HOST_MEMORY",
                              re.escape("Failed to create wait-render semaphore\n")
                              + report("Out of host memory (VkResult -1)")),
    "wait-post-process semaphore": ("vkCreateSemaphore:4:VK_ERROR_OUT_OF_DEVICE_MEMORY",
                                    re.escape("Failed to create wait-post-process semaphore\n")
                                    + report("Out of device memory (VkResult -2)")),
    "buffer fence": ("vkCreateFence:2:VK_ERROR_OUT_OF_HOST_MEMORY",
                     re.escape("Failed to create fence\n") + report("Out of host memory (VkResult -1)")),
    # Render passes: the image pass's, its twin that does not clear, then
    # BUF0's and its twin.
    "image pass's overwriting render pass": ("vkCreateRenderPass:2:VK_ERROR_OUT_OF_HOST_MEMORY",
                                             re.escape("Could not create graphics buffers\n")
                                             + report("Out of host memory (VkResult -1)")),
    "BUF0's overwriting render pass": ("vkCreateRenderPass:4:VK_ERROR_OUT_OF_DEVICE_MEMORY",
                                       re.escape("Could not create off-screen buffers\n")
                                       + report("Out of device memory (VkResult -2)")),
}
# Failures before the set-up reads the textures: the render essentials'
# two semaphores and fence come first, then the first upload.
EARLY_SETUP_CASES = {
    "post-acquire semaphore": ("vkCreateSemaphore:1:VK_ERROR_OUT_OF_HOST_MEMORY",
                               re.escape("Failed to create post-acquire semaphore\n")
                               + report("Out of host memory (VkResult -1)")),
    "pre-submit semaphore": ("vkCreateSemaphore:2:VK_ERROR_OUT_OF_DEVICE_MEMORY",
                             re.escape("Failed to create pre-submit semaphore\n")
                             + report("Out of device memory (VkResult -2)")),
    "frame fence": ("vkCreateFence:1:VK_ERROR_OUT_OF_HOST_MEMORY",
                    re.escape("Failed to create fence\n") + report("Out of host memory (VkResult -1)")),
    "submission of an upload": ("vkQueueSubmit:1:VK_ERROR_DEVICE_LOST",
                                re.escape("Couldn't submit a command buffer to copy the vertex buffer\n")
                                + device_lost()),
    "begin of an upload": ("vkBeginCommandBuffer:1:VK_ERROR_OUT_OF_HOST_MEMORY",
                           re.escape("Couldn't begin recording a command buffer to copy the vertex buffer\n")
                           + report("Out of host memory (VkResult -1)")),
    "map of the staging buffer": ("vkMapMemory:1:VK_ERROR_MEMORY_MAP_FAILED",
                                  re.escape("Failed to map memory of the staging vertex buffer\n")
                                  + report("Memory map failed (VkResult -5)")),
}


def test_a_texture_image_that_cannot_be_made_reports_its_true_cause(launch, tmp_path, clean):
    """The first image made is the empty texture in place of the missing
    textures/1.png: without it the set-up stops, saying why."""
    clean_out, _ = clean
    run, _ = faulty_run(launch, tmp_path, "vkCreateImage:1:VK_ERROR_OUT_OF_DEVICE_MEMORY")
    run.find_window()
    status, out = run.quit_with_key("Escape")
    first_texture = "Error in loading image textures/1.png\n"
    assert re.fullmatch(re.escape(clean_out.split(first_texture)[0] + first_texture)
                        + re.escape("Failed to create texture images\n") + report("Incomplete (VkResult 5)")
                        + cause("Out of device memory (VkResult -2)"), out), out
    assert status == 0


def test_a_failed_clear_of_the_off_screen_images_says_why(launch, tmp_path, clean):
    """The last submission of the set-up clears off-screen images."""
    clean_out, calls = clean
    last = before_first_acquire(calls, "vkQueueSubmit") - 4
    run, _ = faulty_run(launch, tmp_path, f"vkQueueSubmit:{last}:VK_ERROR_DEVICE_LOST")
    run.find_window()
    status, out = run.quit_with_key("Escape")
    assert re.fullmatch(re.escape(clean_out) + re.escape("Couldn't submit a command buffer to clear the off-screen "
                                                         "color image\n") + device_lost(), out), out
    assert status == 0


def wait_after_submission(calls, n):
    """The number of the fence wait that follows the n-th submission."""
    submissions = [i for i, name in enumerate(calls) if name == "vkQueueSubmit"]
    return calls[:submissions[n - 1]].count("vkWaitForFences") + 1


@pytest.mark.parametrize("submission", ["first upload", "set-up clear"])
def test_a_one_shot_wait_that_times_out_is_waited_for(launch, tmp_path, clean, submission):
    """A time-out in the wait for an upload or for the set-up clear is no
    failure: the wait goes on, and the run is the clean one but for the
    line saying the GPU is still at work."""
    clean_out, calls = clean
    n = 1 if submission == "first upload" else before_first_acquire(calls, "vkQueueSubmit") - 4
    run, _ = faulty_run(launch, tmp_path, f"vkWaitForFences:{wait_after_submission(calls, n)}:VK_TIMEOUT", FRAMES)
    status, out = run.finish()
    assert status == 0, out
    assert out.count(STILL_WORKING) == 1, out
    assert out.replace(STILL_WORKING, "") == clean_out, out


@pytest.mark.parametrize("case", [*SETUP_CASES, *EARLY_SETUP_CASES])
def test_a_failed_set_up_says_why_and_the_window_stays(launch, tmp_path, clean, case):
    clean_out, _ = clean
    if case in SETUP_CASES:
        faults, follows = SETUP_CASES[case]
        before = clean_out
    else:
        faults, follows = EARLY_SETUP_CASES[case]
        before = start_lines(clean_out)
    run, _ = faulty_run(launch, tmp_path, faults)
    run.find_window()
    status, out = run.quit_with_key("Escape")
    assert re.fullmatch(re.escape(before) + follows, out), out
    assert status == 0


def test_command_buffers_that_cannot_be_made_end_the_start_up(launch, tmp_path):
    run, _ = faulty_run(launch, tmp_path, "vkAllocateCommandBuffers:1:VK_ERROR_OUT_OF_DEVICE_MEMORY")
    status, out = run.finish()
    assert status == 1
    assert re.search(re.escape("Could not setup logical device, command pools and queues\n")
                     + r"(?:.+\n)*" + report("Out of device memory (VkResult -2)") + r"\Z", out), out


def test_a_swapchain_that_cannot_be_re_created_after_a_resize_ends_with_1(launch, tmp_path):
    run, _ = faulty_run(launch, tmp_path, "vkCreateSwapchainKHR:2:VK_ERROR_OUT_OF_DEVICE_MEMORY")
    run.find_window()
    assert run.screenshot().pixel(5, 5) == RED
    run.resize(640, 480)
    status, out = run.finish()
    assert status == 1
    # The acquisitions between the resize and the rebuild may find the
    # swapchain suboptimal.
    assert re.search(re.escape("screenshot done\n") + r"(?:presentation is suboptimal\.\n)*"
                     + re.escape("Could not create surface and swapchain\n")
                     + report("Out of device memory (VkResult -2)") + r"\Z", out), out


# A screenshot that cannot be made: the program says why and draws on, and
# the next Z saves. The press of Z uploads the keyboard texture first, in
# the same frame: a staging buffer with its memory, mapped once.
SCREENSHOT_CASES = {
    "image": (lambda calls: f"vkCreateImage:{calls.count('vkCreateImage') + 1}:VK_ERROR_OUT_OF_DEVICE_MEMORY",
              re.escape("Failed to create dstImage for screenshot\n") + report("Incomplete (VkResult 5)")
              + cause("Out of device memory (VkResult -2)")),
    "memory": (lambda calls: f"vkAllocateMemory:{calls.count('vkAllocateMemory') + 2}:VK_ERROR_OUT_OF_DEVICE_MEMORY",
               re.escape("Failed to create dstImage for screenshot\n") + report("Incomplete (VkResult 5)")
               + cause("Out of device memory (VkResult -2)")),
    "map": (lambda calls: f"vkMapMemory:{calls.count('vkMapMemory') + 2}:VK_ERROR_MEMORY_MAP_FAILED",
            re.escape("Could not save screenshot screenshot_0.bmp: the image memory cannot be mapped\n")
            + report("Memory map failed (VkResult -5)")),
}


@pytest.mark.parametrize("case", SCREENSHOT_CASES)
def test_a_screenshot_that_fails_is_reported_and_drawing_goes_on(launch, tmp_path, clean, case):
    faults, follows = SCREENSHOT_CASES[case]
    clean_out, calls = clean
    run, _ = faulty_run(launch, tmp_path, faults(calls))
    run.find_window()
    assert run.hold_until("z", lambda: re.search(follows, run.output()) is not None), run.describe()
    assert run.screenshot(index=0).pixel(5, 5) == RED
    status, out = run.quit_with_key("Escape")
    assert re.fullmatch(re.escape(clean_out) + follows + re.escape("screenshot done\n"), out), out
    assert status == 0
