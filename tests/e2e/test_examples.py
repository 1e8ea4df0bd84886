"""The examples run as their folders are: GLSL sources compiled by the
program, the Shadertoy-style one with its channel directives."""

import pytest

from harness import quit_cleanly


@pytest.mark.parametrize("name, sources, shadertoy", [
    ("reaction", ["main.frag", "buf.frag", "buf1.frag", "buf2.frag", "buf3.frag"], False),
    ("ripples", ["main.frag", "buf.frag", "buf1.frag"], True),
])
def test_example_draws(launch, name, sources, shadertoy):
    run = launch(shaders=name)
    run.find_window()
    shot = run.screenshot()
    out = quit_cleanly(run)
    suffix = " with the Shadertoy header" if shadertoy else ""
    for source in sources:
        assert f"shaders/{source}: compiled from GLSL{suffix}" in out
    assert "main.vert: none, using the built-in full-screen vertex shader" in out
    # Something is drawn: the picture is not one flat colour.
    colours = {shot.pixel(x, y) for x in range(0, shot.width, 97) for y in range(0, shot.height, 89)}
    assert len(colours) > 3
