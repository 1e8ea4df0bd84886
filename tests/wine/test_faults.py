"""The Windows program under failures that the fault-injection layer
(tests/fault_layer) makes on the host side of winevulkan: a slow
acquisition is waited for, a failed frame shows its report and ends the
program with status 1, and a close request during a frame that never ends
ends the program soon after."""

import re

from wine_harness import BUILD_DIR, fault_env, printed_records, wait_until

STILL_WORKING = "The GPU is still working on the frame; waiting for it.\n"
FORCED_EXIT = "The frame is still not done 3 s after the request to quit; ending at once.\n"


def test_an_acquisition_past_its_second_is_waited_for(launch):
    run = launch(args=["--frames", "10"], env=fault_env("vkAcquireNextImageKHR:2:VK_TIMEOUT"))
    status, out = run.finish()
    assert status == 0
    assert out.replace("\r\n", "\n").count(STILL_WORKING) == 1, out


def test_a_failed_frame_shows_its_box_and_ends_with_1(launch):
    run = launch(args=["--frames", "30"], env=fault_env("vkQueuePresentKHR:3:VK_ERROR_DEVICE_LOST"))
    assert wait_until(lambda: printed_records(run.output()), 40), run.output()
    caption, text = printed_records(run.output())[0]
    assert text == "Device lost (VkResult -4)\n"
    run.answer_message_box(caption)
    status, out = run.finish()
    assert status == 1
    assert re.search(r"Failed to queue image for presentation\r\n\S+:\d+: Device lost \(VkResult -4\)\r\n\Z", out), out


def test_a_frame_that_never_ends_quits_at_once_after_the_close_request(launch):
    """The e2e probe whose buffer pass never ends: the close request is read
    between the steps of the wait, and 3 s later the program ends at once."""
    run = launch(shaders=BUILD_DIR / "probes" / "endless", env={"LP_NUM_THREADS": "1"})
    run.find_window()
    assert run.wait_output(STILL_WORKING.rstrip("\n")), run.output()
    run.close_request()
    status, out = run.finish()
    assert status == 0
    assert out.replace("\r\n", "\n").endswith(STILL_WORKING + FORCED_EXIT), out
