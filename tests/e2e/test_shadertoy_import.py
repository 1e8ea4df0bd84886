"""--import-shadertoy EXPORT.json DIR: small exports of our own become a
folder, which then runs with its pixels checked; exports the program cannot
represent, hostile JSON and a folder that holds files are refused with
status 1 and nothing written."""

import json
import os
import subprocess
from pathlib import Path

import pytest

from harness import BoundedProcess, check_bounds, read_png

LAUNCHER = os.environ.get("LAUNCHER", "launcher")
HEADLESS = ["--headless", "--size", "64x48", "--frames", "3", "--output", "f%d.png"]


def run_program(args, cwd):
    """The program run to its end under the harness's bounds: (status, stdout, stderr)."""
    process = BoundedProcess([LAUNCHER, *args], cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = process.communicate()
    check_bounds(" ".join(map(str, args[:2])), [process])
    return process.returncode, out, err


def export(*passes):
    return {"Shader": {"ver": "0.1", "info": {"id": "x", "name": "ours"}, "renderpass": list(passes)}}


def render_pass(kind, name, code, inputs=(), outputs=()):
    return {"type": kind, "name": name, "code": code, "description": "", "inputs": list(inputs),
            "outputs": list(outputs)}


def imported(tmp_path, data):
    """Writes the export and imports it into tmp_path/out: (status, stdout, stderr, out)."""
    path = tmp_path / "export.json"
    path.write_text(data if isinstance(data, str) else json.dumps(data))
    status, out, err = run_program(["--import-shadertoy", str(path), "out"], tmp_path)
    return status, out, err, tmp_path / "out"


# Buffer B holds a colour from Common; Buffer A (written after B in the
# export) adds the keyboard's empty row; the image shows A through a
# texture-free path and scales with Common's macro.
MULTIPASS = export(
    render_pass("image", "Image",
                "void mainImage(out vec4 c, in vec2 p)\n{\n    c = texture(iChannel0, p / iResolution.xy) * GAIN;\n}\n",
                inputs=[{"id": "4dXGR8", "channel": 0, "ctype": "buffer", "published": 1}],
                outputs=[{"id": "4dfGRr", "channel": 0}]),
    render_pass("buffer", "Buffer B", "void mainImage(out vec4 c, in vec2 p) { c = base_colour(); }\n",
                outputs=[{"id": "XsXGR8", "channel": 0}]),
    render_pass("buffer", "Buffer A",
                "void mainImage(out vec4 c, in vec2 p)\n{\n"
                "    c = texture(iChannel1, p / iResolution.xy) + texelFetch(iChannel3, ivec2(65, 0), 0);\n}\n",
                inputs=[{"id": "XsXGR8", "channel": 1, "ctype": "buffer"},
                        {"id": "4dXGRr", "channel": 3, "ctype": "keyboard"}],
                outputs=[{"id": "4dXGR8", "channel": 0}]),
    render_pass("common", "Common", "vec4 base_colour() { return vec4(0.25, 0.125, 0.5, 1.0); }\n#define GAIN 2.0\n"),
)


def test_a_multipass_export_with_common_runs_as_imported(tmp_path):
    status, out, err, folder = imported(tmp_path, MULTIPASS)
    assert status == 0, err
    assert "Imported" in out and "cd out && launcher" in out, out
    assert sorted(str(p.relative_to(folder)) for p in folder.rglob("*") if p.is_file()) == [
        "shaders/buf.frag", "shaders/buf1.frag", "shaders/common.glsl", "shaders/main.frag"]
    assert (folder / "shaders/buf.frag").read_text().startswith("// iChannel1: buf1\n// iChannel3: keyboard\n")
    assert (folder / "shaders/main.frag").read_text().startswith("// iChannel0: buf0\n")
    status, out, err = run_program(HEADLESS, folder)
    assert status == 0, out + err
    assert "shaders/common.glsl" not in out  # no error in it
    pixel = read_png(folder / "f2.png").pixel(32, 24)
    assert all(abs(a - e) <= 2 for a, e in zip(pixel, (128, 64, 255, 255))), (pixel, out)


def test_media_inputs_get_their_directives_and_stand_ins(tmp_path):
    data = export(render_pass(
        "image", "Image", "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel1, p / iResolution.xy); }\n",
        inputs=[{"id": 17, "channel": 1, "ctype": "texture", "src": "/media/a/0123abcd.png",
                 "sampler": {"filter": "mipmap", "wrap": "repeat", "vflip": "true", "srgb": "false",
                             "internal": "byte"}},
                {"id": 22, "channel": 2, "ctype": "cubemap", "src": "/media/a/4567cdef.jpg",
                 "sampler": {"filter": "linear", "wrap": "clamp", "vflip": "false"}},
                {"id": 33, "channel": 0, "ctype": "texture", "src": "/media/a/0123abcd.png",
                 "sampler": {"filter": "nearest", "wrap": "clamp", "vflip": "false"}}]))
    status, out, err, folder = imported(tmp_path, data)
    assert status == 0, err
    assert (folder / "shaders/main.frag").read_text().splitlines()[:3] == [
        "// iChannel0: texture 1 nearest clamp", "// iChannel1: texture 1 mipmap repeat vflip",
        "// iChannel2: cubemap 1 linear clamp"]
    lines = out.splitlines()
    assert any(l.startswith("out/textures/1.png: a stand-in") and "/media/a/0123abcd.png" in l for l in lines), out
    assert any(l.startswith("out/textures/cube1/: a stand-in") and "/media/a/4567cdef.jpg" in l for l in lines), out
    picture = read_png(folder / "textures/1.png")
    assert (picture.width, picture.height) == (64, 64) and len(set(picture.rgba)) > 100
    for face in ["px", "nx", "py", "ny", "pz", "nz"]:
        assert read_png(folder / f"textures/cube1/{face}.png").width == 32
    # The same export gives the same files.
    again = tmp_path / "again"
    again.mkdir()
    status, _, err = run_program(["--import-shadertoy", str(tmp_path / "export.json"), "out"], again)
    assert status == 0, err
    for path in folder.rglob("*.png"):
        assert (again / "out" / path.relative_to(folder)).read_bytes() == path.read_bytes()


def test_a_texture_export_runs_with_its_stand_in(tmp_path):
    """Without sampler settings the directive is the plain source, which
    every build reads: the stand-in is what the image shows."""
    data = export(render_pass(
        "image", "Image", "void mainImage(out vec4 c, in vec2 p) { c = texelFetch(iChannel2, ivec2(5, 7), 0); }\n",
        inputs=[{"id": 17, "channel": 2, "ctype": "texture", "src": "/media/a/noise.png"}]))
    status, out, err, folder = imported(tmp_path, data)
    assert status == 0, err
    status, out, err = run_program(HEADLESS, folder)
    assert status == 0, out + err
    stand_in = read_png(folder / "textures/1.png")
    # The file's top row is first; texelFetch counts rows from the image's bottom.
    assert read_png(folder / "f2.png").pixel(10, 10)[:3] == stand_in.pixel(5, 63 - 7)[:3]


REFUSED = [
    ("sound_input", export(render_pass("image", "Image", "x", inputs=[
        {"id": 1, "channel": 0, "ctype": "musicstream", "src": "https://example.invalid/x"}])),
     "is a musicstream input"),
    ("video_input", export(render_pass("image", "Image", "x", inputs=[{"id": 1, "channel": 0, "ctype": "video"}])),
     "is a video input"),
    ("webcam_input", export(render_pass("image", "Image", "x", inputs=[{"id": 1, "channel": 0, "ctype": "webcam"}])),
     "is a webcam input"),
    ("cube_a_pass", export(render_pass("image", "Image", "x"), render_pass("cubemap", "Cube A", "x")),
     "renders a cubemap (Cube A)"),
    ("sound_pass", export(render_pass("image", "Image", "x"), render_pass("sound", "Sound", "x")), "is a sound pass"),
    ("unknown_pass", export(render_pass("image", "Image", "x"), render_pass("vr", "VR", "x")), "of type \"vr\""),
    ("no_image", export(render_pass("buffer", "Buffer A", "x")), "no image pass"),
]


@pytest.mark.parametrize("name,data,problem", REFUSED, ids=[r[0] for r in REFUSED])
def test_exports_it_cannot_represent_are_refused(tmp_path, name, data, problem):
    status, out, err, folder = imported(tmp_path, data)
    assert status == 1
    assert problem in err and "nothing was written" in err, err
    assert not folder.exists()


def test_a_folder_that_holds_files_is_never_written_into(tmp_path):
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "notes.txt").write_text("mine\n")
    status, out, err, folder = imported(tmp_path, MULTIPASS)
    assert status == 1
    assert "out: holds files already" in err, err
    assert [p.name for p in folder.iterdir()] == ["notes.txt"]
    # An empty folder is taken.
    (folder / "notes.txt").unlink()
    status, out, err, folder = imported(tmp_path, MULTIPASS)
    assert status == 0, err


def test_the_option_needs_both_values(tmp_path):
    status, out, err = run_program(["--import-shadertoy", "x.json"], tmp_path)
    assert status == 1
    assert "--import-shadertoy needs EXPORT.json and DIR" in err


HOSTILE = [
    ("deep_arrays", "[" * 200000 + "]" * 200000, "nests deeper than 32 levels"),
    ("deep_objects", '{"a":' * 100000 + "1" + "}" * 100000, "nests deeper than 32 levels"),
    ("huge_number", '{"renderpass": [{"type": "image", "code": "x", "inputs": [{"channel": 1' + "0" * 5000 + "}]}]}",
     "no JSON text"),
    ("huge_exponent", '{"renderpass": [{"type": "image", "code": "x", "inputs": [{"channel": 1e99999}]}]}',
     "no JSON text"),
    ("channel_as_text", json.dumps(export(render_pass("image", "Image", "x", inputs=[
        {"channel": "0", "ctype": "keyboard"}]))), "\"channel\" is not 0 to 3"),
    ("code_as_number", json.dumps(export({"type": "image", "code": 12})), "has no \"code\" text"),
    ("passes_as_object", json.dumps({"Shader": {"renderpass": {"0": {}}}}), "no \"renderpass\" list"),
    ("inputs_as_text", json.dumps(export({"type": "image", "code": "x", "inputs": "all"})), "\"inputs\" is no list"),
    ("invalid_utf8", b'{"renderpass": [{"type": "image", "code": "\xff"}]}', "no JSON text"),
    ("truncated", json.dumps(MULTIPASS)[:200], "no JSON text"),
    ("nul_bytes", b"\0" * 1000, "no JSON text"),
    ("too_big", " " * (5 << 20), "is too large"),
]


@pytest.mark.parametrize("name,data,problem", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_exports_are_refused_cleanly(tmp_path, name, data, problem):
    path = tmp_path / "export.json"
    if isinstance(data, bytes):
        path.write_bytes(data)
    else:
        path.write_text(data)
    status, out, err = run_program(["--import-shadertoy", str(path), "out"], tmp_path)
    assert status == 1, err
    assert problem in err, err
    assert "runtime error" not in err and "Sanitizer" not in err, err
    assert not (tmp_path / "out").exists()


def test_hostile_export_paths_are_refused(tmp_path):
    os.mkfifo(tmp_path / "fifo.json")
    for path in [tmp_path / "fifo.json", tmp_path, tmp_path / "missing.json"]:
        status, out, err = run_program(["--import-shadertoy", str(path), "out"], tmp_path)
        assert status == 1, err
        assert str(path) in err, err
    (tmp_path / "file").write_text("x")
    status, out, err, _ = imported(tmp_path, MULTIPASS)
    status, out, err = run_program(["--import-shadertoy", str(tmp_path / "export.json"), "file"], tmp_path)
    assert status == 1 and "file: is no folder" in err, err


FOUR_BUFFERS = export(
    render_pass("image", "Image",
                "void mainImage(out vec4 c, in vec2 p) { c = vec4(texture(iChannel0, p / iResolution.xy).rgb, 1.0); }\n",
                inputs=[{"id": "XdfGR8", "channel": 0, "ctype": "buffer",
                         "sampler": {"filter": "nearest", "wrap": "clamp", "vflip": "false"}}]),
    render_pass("buffer", "Buffer D",
                "void mainImage(out vec4 c, in vec2 p) { c = texture(iChannel2, p / iResolution.xy) + tint(); }\n",
                inputs=[{"id": "4sXGR8", "channel": 2, "ctype": "buffer",
                         "sampler": {"filter": "nearest", "wrap": "clamp"}}],
                outputs=[{"id": "XdfGR8", "channel": 0}]),
    render_pass("buffer", "Buffer C",
                "void mainImage(out vec4 c, in vec2 p)\n"
                "{ c = texture(iChannel1, p / iResolution.xy) + vec4(0.0, 0.0, 0.25, 0.0); }\n",
                inputs=[{"id": "XsXGR8", "channel": 1, "ctype": "buffer",
                         "sampler": {"filter": "nearest", "wrap": "clamp"}}],
                outputs=[{"id": "4sXGR8", "channel": 0}]),
    render_pass("buffer", "Buffer B",
                "void mainImage(out vec4 c, in vec2 p)\n"
                "{ c = texture(iChannel0, p / iResolution.xy) + vec4(0.0, 0.25, 0.0, 0.0); }\n",
                inputs=[{"id": "4dXGR8", "channel": 0, "ctype": "buffer",
                         "sampler": {"filter": "nearest", "wrap": "clamp"}}],
                outputs=[{"id": "XsXGR8", "channel": 0}]),
    # The stand-in faces are opaque: alpha 1 in every direction.
    render_pass("buffer", "Buffer A",
                "void mainImage(out vec4 c, in vec2 p) { c = vec4(0.25 * texture(iChannel3, vec3(1.0, 0.2, 0.1)).a, "
                "0.0, 0.0, 1.0); }\n",
                inputs=[{"id": 9, "channel": 3, "ctype": "cubemap", "src": "/media/a/cube00.png",
                         "sampler": {"filter": "mipmap", "wrap": "clamp", "vflip": "false"}}],
                outputs=[{"id": "4dXGR8", "channel": 0}]),
    render_pass("common", "Common", "vec4 tint() { return vec4(0.25, 0.0, 0.0, 0.0); }\n"),
)


def test_buffers_a_to_d_common_a_cubemap_and_nearest_clamp_run_from_the_export(tmp_path):
    status, out, err, folder = imported(tmp_path, FOUR_BUFFERS)
    assert status == 0, err
    assert (folder / "shaders/main.frag").read_text().startswith("// iChannel0: buf3 nearest clamp\n")
    assert (folder / "shaders/buf.frag").read_text().startswith("// iChannel3: cubemap 1 mipmap clamp\n")
    assert (folder / "shaders/buf3.frag").read_text().startswith("// iChannel2: buf2 nearest clamp\n")
    status, out, err = run_program(HEADLESS, folder)
    assert status == 0, out + err
    pixel = read_png(folder / "f2.png").pixel(32, 24)
    assert all(abs(a - e) <= 2 for a, e in zip(pixel, (128, 64, 64, 255))), (pixel, out)
