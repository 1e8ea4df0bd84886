"""Shader files the program must refuse before any pipeline exists: valid
SPIR-V that declares what the pipeline lacks (tests/fixtures/shaders),
malformed modules, and files that are no regular files or too large. Each
run puts one bad file in each of the seven shader slots, so a table costs a
few runs; every file is named once, set-up fails as for a missing shader,
the program keeps answering keys, and the validation layer stays silent."""

import os
import struct
import time

import pytest

from harness import (BUILD_DIR, check_macro_bombs_named, children_of, macro_bomb, peak_kb, read_png, shader_set, wait_exit_below,
                     working_dir)

FIXTURES = BUILD_DIR / "fixtures" / "shaders"
OFFER = ("the program offers set 0 with float 2D combined image samplers: 4 at binding 0, 4 at binding 4, "
         "1 at binding 8")
OFFER_SET = OFFER.replace("the program offers", "it offers")
TARGET = ("the program offers one colour target of 32-bit floats: a float, vec2, vec3 or vec4 at location 0, "
          "component 0")
STAGES = "the program passes float, vec2, vec3 or vec4 (32-bit floats) at locations 0 to 15 between the stages"
STORAGE_BOUND = "; the program allows at most 131072 bytes"
MAX_SHADER_BYTES = 16 * 1024 * 1024


def fixture(name):
    return (FIXTURES / f"{name}.spv").read_bytes()


def with_bound(data, bound):
    return data[:12] + struct.pack("<I", bound) + data[16:]


# slot -> (what to put there, the reason printed); a callable gets the file's path and makes it.
INTERFACE_RUNS = {
    "bindings-and-blocks": {
        "main.frag.spv": ("set1.frag", "it declares set 1, binding 0 (a float 2D combined image sampler), which "
                                       "the program does not offer; " + OFFER_SET),
        "buf.frag.spv": ("binding12.frag", "it declares set 0, binding 12 (a float 2D combined image sampler), "
                                           "which the program does not offer; " + OFFER_SET),
        "buf1.frag.spv": ("binding9.frag", "it declares set 0, binding 9 (a float 2D combined image sampler), "
                                           "which the program does not offer; " + OFFER_SET),
        "buf2.frag.spv": ("push128.frag", "it declares a push-constant block of 128 bytes; the program offers 68 "
                                          "bytes"),
        "buf3.frag.spv": ("ubo0.frag", "it declares a uniform buffer at binding 0; " + OFFER),
        "main.vert.spv": ("input1.vert", "it declares a vertex input at location 1; the program offers location 0 "
                                         "(three 32-bit floats) only"),
        "buf.vert.spv": ("ivec_input.vert", "it declares a vertex input at location 0 that is not a 32-bit float "
                                            "scalar or vector; the program offers three 32-bit floats there"),
    },
    "kinds-and-sizes": {
        "main.frag.spv": ("ssbo4.frag", "it declares a storage buffer at binding 4; " + OFFER),
        "buf.frag.spv": ("array16.frag", "it declares an array of 16 at binding 0, which holds 4; " + OFFER),
        "buf1.frag.spv": ("isampler.frag", "it declares an integer combined image sampler at binding 8; " + OFFER),
        "buf2.frag.spv": ("sampler3d.frag", "it declares a 3D combined image sampler at binding 0; " + OFFER),
        "buf3.frag.spv": ("texture_only.frag", "it declares an image without a sampler at binding 0; " + OFFER),
        "main.vert.spv": ("mat_input.vert", "it declares a vertex input at location 0 that is not a 32-bit float "
                                            "scalar or vector; the program offers three 32-bit floats there"),
        "buf.vert.spv": ("push72.frag", 'its entry point "main" is for another shader stage'),
    },
    "stage-outputs": {
        "main.frag.spv": ("output_location3.frag", "it declares a fragment output at location 3; " + TARGET),
        "buf.frag.spv": ("output_ivec4.frag", "it declares a fragment output at location 0 (ivec4); " + TARGET),
        "buf1.frag.spv": ("output_component1.frag", "it declares a fragment output at location 0, component 1; "
                          + TARGET),
        "buf2.frag.spv": ("output_index1.frag", "it declares a fragment output at location 0 with index 1 "
                                                "(dual-source blending); " + TARGET),
        "buf3.frag.spv": ("output_array.frag", "it declares a fragment output at location 0 (an array of 2 vec4); "
                          + TARGET),
        "main.vert.spv": ("output_location16.vert", "it declares a vertex output at location 16; " + STAGES),
        "buf.vert.spv": ("output_ivec2.vert", "it declares a vertex output at location 0 (ivec2); " + STAGES),
    },
    "stage-values-and-storage": {
        "main.frag.spv": ("private_huge.frag", "it declares private storage of 800000000 bytes (an array of "
                                               "200000000 float)" + STORAGE_BOUND),
        "buf.frag.spv": ("local_huge.frag", "it declares function-local storage of 1600000 bytes (an array of "
                                            "100000 vec4)" + STORAGE_BOUND),
        "buf1.frag.spv": ("private_nested.frag", "it declares private storage of 131080 bytes (an array of 2 "
                                                 "structs)" + STORAGE_BOUND),
        "buf2.frag.spv": ("private_total.frag", "it declares private and function-local storage of 262148 bytes "
                                                "in all; the program allows at most 262144 bytes in all (and 131072 "
                                                "in one variable)"),
        "buf3.frag.spv": ("input_int.frag", "it declares a fragment input at location 0 (int); " + STAGES),
        "main.vert.spv": ("output_block.vert", "it declares a vertex output at location 0 (a struct); " + STAGES),
        "buf.vert.spv": ("output_double.vert", "it declares a vertex output at location 0 (dvec2); " + STAGES),
    },
}


def fifo(path):
    os.mkfifo(path)


def directory(path):
    path.mkdir()


def device(path):
    path.symlink_to("/dev/zero")


def huge(path):
    # Sparse: one byte past the cap, the SPIR-V magic first, never read whole.
    with open(path, "wb") as f:
        f.write(struct.pack("<I", 0x07230203))
        f.truncate(MAX_SHADER_BYTES + 4)


def huge_bound(path):
    path.write_bytes(with_bound((shader_set("readout") / "shaders/spv/buf3.frag.spv").read_bytes(), 0x7FFFFFFF))


def id_past_bound(path):
    data = (shader_set("readout") / "shaders/spv/main.vert.spv").read_bytes()
    bound = struct.unpack("<I", data[12:16])[0]
    path.write_bytes(with_bound(data, bound - 1))


FILE_RUN = {
    "main.frag.spv": (fifo, "it is a FIFO, not a regular file"),
    "buf.frag.spv": (directory, "it is a directory, not a regular file"),
    "buf1.frag.spv": (huge, f"it has {MAX_SHADER_BYTES + 4} bytes, more than the {MAX_SHADER_BYTES} accepted"),
    "buf2.frag.spv": (device, "it is a character device, not a regular file"),
    "buf3.frag.spv": (huge_bound, "its header's id bound 2147483647 is outside 1 to its "),
    "main.vert.spv": (id_past_bound, "an instruction (opcode "),
    "buf.vert.spv": (lambda path: path.write_bytes(b"\x07\x23\x02\x03" + bytes(60)), "it is SPIR-V in the other byte order"),
}


def refused_run(launch, tmp_path, slots):
    workdir = working_dir(tmp_path / "run", "readout")
    spv = workdir / "shaders/spv"
    for file, (content, _) in slots.items():
        (spv / file).unlink()
        if callable(content):
            content(spv / file)
        else:
            (spv / file).write_bytes(fixture(content))
    run = launch(workdir=workdir)
    run.find_window()
    assert run.wait_output("Could not load the shaders"), run.describe()
    run.key("z", hold=1.0)  # would save a screenshot if a frame were drawn
    status, out = run.quit_with_key("Escape")
    assert status == 0, out
    assert "screenshot done" not in out and not list(workdir.glob("screenshot_*.bmp"))
    assert out.count("Could not load the shaders") == 1, out
    for file, (_, reason) in slots.items():
        naming = [line for line in out.splitlines() if f"shaders/spv/{file}" in line]
        # The buffer passes' vertex shader is loaded once for each of the four.
        assert len(naming) == (4 if file == "buf.vert.spv" else 1), (file, out)
        for line in naming:
            assert line.startswith(f"Refusing shader file shaders/spv/{file}: {reason}"), line
    return out


@pytest.mark.parametrize("name", list(INTERFACE_RUNS))
def test_a_shader_that_declares_what_the_pipeline_lacks_is_refused(launch, tmp_path, name):
    refused_run(launch, tmp_path, INTERFACE_RUNS[name])


def test_fifos_directories_devices_huge_files_and_bad_bounds_are_refused_without_hanging(launch, tmp_path):
    refused_run(launch, tmp_path, FILE_RUN)


def paired_run(launch, workdir, reasons):
    """Set-up fails with one refusal for each fragment shader of `reasons`
    (its path -> the reason) and no other."""
    run = launch(workdir=workdir)
    run.find_window()
    assert run.wait_output("Could not load the shaders"), run.describe()
    status, out = run.quit_with_key("Escape")
    assert status == 0, out
    refusals = [line for line in out.splitlines() if line.startswith("Refusing shader file ")]
    assert sorted(refusals) == sorted(f"Refusing shader file {path}: {reason}" for path, reason in reasons.items()), out


def test_a_fragment_shader_that_reads_what_its_vertex_shader_does_not_write_is_refused(launch, tmp_path):
    """SPIR-V files: the image pass's vertex shader writes a vec2 and a vec4,
    its fragment shader reads a vec4 where the vec2 is; the buffer passes'
    vertex shader writes nothing, and BUF0 reads location 1."""
    workdir = working_dir(tmp_path / "run", "readout")
    spv = workdir / "shaders/spv"
    for file, name in {"main.vert.spv": "good_varying.vert", "main.frag.spv": "input_vec4.frag",
                       "buf.frag.spv": "input_location1.frag"}.items():
        (spv / file).write_bytes(fixture(name))
    paired_run(launch, workdir, {
        "shaders/spv/main.frag.spv": "it declares a fragment input at location 0 (xyzw), which the vertex shader of "
                                     "its pass (shaders/spv/main.vert.spv) does not write; that shader writes "
                                     "location 0 (xy), location 1 (xyzw)",
        "shaders/spv/buf.frag.spv": "it declares a fragment input at location 1 (xy), which the vertex shader of its "
                                    "pass (shaders/spv/buf.vert.spv) does not write; that shader writes nothing",
    })


def test_a_glsl_fragment_shader_is_checked_against_the_built_in_vertex_shader(launch, tmp_path):
    """GLSL sources: main.frag beside the built-in vertex shader, which writes
    nothing but the position; BUF0 beside a buf.vert that writes location 0
    only."""
    workdir = tmp_path / "run"
    (workdir / "shaders").mkdir(parents=True)
    head = "#version 450\nlayout(location = 0) out vec4 color;\n"
    (workdir / "shaders/main.frag").write_text(
        head + "layout(location = 0) in vec2 uv;\nvoid main() { color = vec4(uv, 0.0, 1.0); }\n")
    (workdir / "shaders/buf.vert").write_text(
        "#version 450\nlayout(location = 0) in vec3 position;\nlayout(location = 0) out vec4 tint;\n"
        "void main() { gl_Position = vec4(position, 1.0); tint = vec4(1.0); }\n")
    (workdir / "shaders/buf.frag").write_text(
        head + "layout(location = 0) in vec4 tint;\nlayout(location = 1) in float weight;\n"
        "void main() { color = tint * weight; }\n")
    paired_run(launch, workdir, {
        "shaders/main.frag": "it declares a fragment input at location 0 (xy), which the vertex shader of its pass "
                             "(the built-in full-screen vertex shader) does not write; that shader writes nothing",
        "shaders/buf.frag": "it declares a fragment input at location 1 (x), which the vertex shader of its pass "
                            "(shaders/buf.vert) does not write; that shader writes location 0 (xyzw)",
    })


def test_shaders_that_use_the_interface_within_its_limits_draw(launch, tmp_path):
    """Beside the refusals: a shader using every binding and all 68 bytes, a
    shorter array with a smaller block, one that discards, a vec4 vertex
    input, a vec3 colour output, and a vertex shader whose outputs its
    fragment shader reads all pass the check and draw, with validation on."""
    workdir = working_dir(tmp_path / "run", "solid")
    spv = workdir / "shaders/spv"
    for file, name in {"buf.frag.spv": "good_full.frag", "buf1.frag.spv": "good_short_array.frag",
                       "buf2.frag.spv": "discard.frag", "buf3.frag.spv": "good_vec3_output.frag",
                       "main.vert.spv": "good_varying.vert", "main.frag.spv": "good_varying.frag",
                       "buf.vert.spv": "good_vec4_input.vert"}.items():
        (spv / file).write_bytes(fixture(name))
    run = launch(workdir=workdir, args=["--frames", "5"])
    status, out = run.finish()
    assert status == 0, out
    assert "Refusing" not in out and "Could not" not in out, out


def test_spec_constant_operations_are_accepted_and_drawn(launch, tmp_path):
    """A module whose constants are OpSpecConstantOp expressions over
    specialization constants at their defaults: the image pass draws the
    colour they make, (9/16, 4/8, 13/32, 1)."""
    workdir = working_dir(tmp_path / "run", "solid")
    (workdir / "shaders/spv/main.frag.spv").write_bytes(fixture("good_spec_constant_op.frag"))
    run = launch(workdir=workdir, env={"DISPLAY": None},
                 args=["--headless", "--size", "16x16", "--frames", "1", "--output", "f.png"])
    status, out = run.finish()
    assert status == 0, out
    assert "Refusing" not in out, out
    assert read_png(workdir / "f.png").pixel(8, 8) == (143, 128, 104, 255)


def test_macro_bombs_end_at_the_compile_bounds(launch, tmp_path):
    """GLSL sources that would keep glslang busy for ever: one that grows
    its memory without end (main.frag) and one that only counts
    (buf.frag). Each compile ends at its bound and is named, set-up fails
    with status 1, and the run stays below a memory limit that a compile
    without bounds passes within seconds."""
    workdir = tmp_path / "run"
    (workdir / "shaders").mkdir(parents=True)
    (workdir / "shaders" / "main.frag").write_text(macro_bomb())
    (workdir / "shaders" / "buf.frag").write_text(macro_bomb(in_preprocessor=True))
    run = launch(workdir=workdir, args=["--headless", "--size", "64x48", "--frames", "2"],
                 wrapper=["/usr/bin/time", "-f", "peak %M KB"])
    limit_kb = 3 * 1024 * 1024
    status = wait_exit_below(run, limit_kb)
    out = run.output()
    assert status == 1, out
    check_macro_bombs_named(out)
    assert peak_kb(out) < limit_kb, out


def test_the_close_button_ends_a_start_up_compile(launch, tmp_path):
    """A compile that would burn CPU for its whole bound at start-up: the
    window still answers, and the close button ends the program with status
    0 before the bound is reached."""
    workdir = tmp_path / "run"
    (workdir / "shaders").mkdir(parents=True)
    (workdir / "shaders" / "main.frag").write_text(macro_bomb(in_preprocessor=True))
    run = launch(workdir=workdir)
    run.find_window()
    deadline = time.time() + 30
    while not children_of(run.proc.pid):
        assert time.time() < deadline and run.proc.poll() is None, run.describe()
        time.sleep(0.02)
    run.close_request()
    status = run.wait_exit(60)
    out = run.output()
    assert status == 0, out
    assert "shaders/main.frag: the compile was stopped, since the program is quitting" in out.splitlines(), out
    assert "exceeded its" not in out, out
