"""The program starts on lavapipe, draws, saves an exact screenshot and quits."""


def test_draws_and_quits_on_escape(launch):
    run = launch(shaders="solid")
    run.find_window()
    shot = run.screenshot()
    assert (shot.width, shot.height) == (1280, 720)
    for x, y in [(0, 0), (1279, 0), (0, 719), (1279, 719), (640, 360)]:
        assert shot.pixel(x, y) == (255, 0, 0, 255)
    run.key("Escape")
    status, out = run.finish()
    assert status == 0
    assert "Init XCB" in out
