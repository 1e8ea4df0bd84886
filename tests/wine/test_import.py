"""--import-shadertoy in the Windows program: it writes the folder (the
program cannot compile the sources, so the folder is not run here), and
refuses what it cannot represent with status 1 and nothing written."""

import json


def export_file(data):
    def make(path):
        path.write_text(json.dumps(data))
    return make


GOOD = {"Shader": {"renderpass": [
    {"type": "image", "name": "Image", "code": "void mainImage(out vec4 c, vec2 p) { c = vec4(1.0); }\n",
     "inputs": [{"id": 7, "channel": 1, "ctype": "texture", "src": "/media/a/n.png",
                 "sampler": {"filter": "mipmap", "wrap": "repeat", "vflip": "true"}},
                {"id": 8, "channel": 0, "ctype": "buffer"}], "outputs": []},
    {"type": "buffer", "name": "Buffer A", "code": "void mainImage(out vec4 c, vec2 p) { c = vec4(0.5); }\n",
     "inputs": [], "outputs": [{"id": 8, "channel": 0}]},
    {"type": "common", "name": "Common", "code": "float shared_value() { return 1.0; }\n", "inputs": [], "outputs": []},
]}}


def test_import_writes_the_folder(launch):
    run = launch(shaders=None, args=["--import-shadertoy", "export.json", "out"],
                 files=[("export.json", export_file(GOOD))])
    assert run.wait_exit() == 0, run.output()
    out = run.dir / "out"
    assert (out / "shaders/main.frag").read_text().startswith(
        "// iChannel0: buf0\n// iChannel1: texture 1 mipmap repeat vflip\n")
    assert (out / "shaders/buf.frag").exists() and (out / "shaders/common.glsl").exists()
    assert (out / "textures/1.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "out/textures/1.png: a stand-in" in run.output()


def test_import_refuses_a_cube_a_pass_and_writes_nothing(launch):
    data = {"Shader": {"renderpass": [{"type": "image", "code": "x"}, {"type": "cubemap", "name": "Cube A",
                                                                          "code": "x"}]}}
    run = launch(shaders=None, args=["--import-shadertoy", "export.json", "out"],
                 files=[("export.json", export_file(data))])
    assert run.wait_exit() == 1
    assert not (run.dir / "out").exists()
