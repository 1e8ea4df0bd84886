"""Hostile input for the Windows program: SPIR-V files the check refuses
(colour outputs the single float target lacks, stage values the other
stage cannot take or does not write, private and function-local storage
past its bounds), a module of specialization-constant expressions that it
accepts, and mistakes in --output, --frames and --watch. The modules are
the precompiled fixtures (build/fixtures/shaders); the tables and their
expected lines are the Linux suites'. The runs are headless, so that the
reports go to the output alone and no box waits for an answer."""

import pytest

from harness import read_png
from test_hostile_shaders import INTERFACE_RUNS, fixture
from test_scripted import ERRORS
from wine_harness import BUILD_DIR

CLOCK = BUILD_DIR / "probes" / "clock"
HEADLESS = ["--headless", "--size", "32x32", "--frames", "2", "--output", "f%d.png"]


def with_modules(modules):
    """files= for a run: each shaders/spv slot of modules replaced by its fixture (by name)."""
    def put(name):
        return lambda path: path.write_bytes(fixture(name))
    return [(f"shaders/spv/{slot}", put(name)) for slot, name in modules.items()]


def refusals(out):
    return sorted(line for line in out.splitlines() if line.startswith("Refusing shader file "))


@pytest.mark.parametrize("name", ["stage-outputs", "stage-values-and-storage"])
def test_refused_modules_end_a_headless_run_with_their_reasons(launch, name):
    slots = INTERFACE_RUNS[name]
    run = launch(shaders=CLOCK, files=with_modules({slot: module for slot, (module, _) in slots.items()}),
                 args=HEADLESS)
    status, out = run.finish()
    assert status == 1, out
    assert out.count("Could not load the shaders") == 1, out
    # The buffer passes' vertex shader is loaded once for each of the four.
    expected = [f"Refusing shader file shaders/spv/{slot}: {reason}"
                for slot, (_, reason) in slots.items() for _ in range(4 if slot == "buf.vert.spv" else 1)]
    assert refusals(out) == sorted(expected), out
    assert not list(run.dir.glob("*.png"))


def test_a_fragment_input_its_vertex_shader_does_not_write_is_refused(launch):
    run = launch(shaders=CLOCK, files=with_modules({"main.vert.spv": "good_varying.vert",
                                                    "main.frag.spv": "input_vec4.frag"}), args=HEADLESS)
    status, out = run.finish()
    assert status == 1, out
    assert refusals(out) == [
        "Refusing shader file shaders/spv/main.frag.spv: it declares a fragment input at location 0 (xyzw), which "
        "the vertex shader of its pass (shaders/spv/main.vert.spv) does not write; that shader writes location 0 "
        "(xy), location 1 (xyzw)"], out


def test_spec_constant_operations_are_accepted_and_drawn(launch):
    run = launch(shaders=CLOCK, files=with_modules({"main.frag.spv": "good_spec_constant_op.frag"}),
                 args=["--headless", "--size", "16x16", "--frames", "1", "--output", "f.png"])
    status, out = run.finish()
    assert status == 0, out
    assert "Refusing" not in out, out
    assert read_png(run.dir / "f.png").pixel(8, 8) == (143, 128, 104, 255)


@pytest.mark.parametrize("args, text", ERRORS, ids=[" ".join(a) for a, _ in ERRORS])
def test_command_line_errors_give_their_line_and_status_1(launch, args, text):
    run = launch(shaders=CLOCK, split_stderr=True, args=args)
    if "--headless" not in args:
        # A windowed run without a console shows the mistake in a box too (test_console.py).
        run.answer_message_box("Vulkan Lumenvat launcher: cannot start")
    status = run.wait_exit()
    run.close_files()
    out = run.output()
    assert status == 1, run.errors()
    # Standard error holds Wine's own notes too: the program's line is the one that starts with "--".
    lines = [line for line in run.errors().splitlines() if line.startswith("--")]
    assert len(lines) == 1 and text in lines[0], run.errors()
    assert out == ""
    assert not list(run.dir.glob("*.png"))
    assert run.validation_log() in (None, "")  # no Vulkan instance was made
