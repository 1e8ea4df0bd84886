#include "launcher/starter_folder.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "launcher/new_file.h"

// The sources are this program's own: a point that wanders and leaves a
// fading trail in Buffer A, shown over drifting bands by the image pass.
const char starter_buffer_source[] = R"(// Buffer A (BUF0): a bright point that wanders and leaves a fading trail.
//
// A buffer pass draws into an image of its own that keeps its contents from
// one frame to the next. This one reads its own last frame (the directive
// below makes iChannel0 Buffer A), fades it a little and adds the point, so
// the point leaves a trail. Buffers start at zero: the first frame is black.
//
// iChannel0: buf0

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord / iResolution.xy;
    vec3 last = texture(iChannel0, uv).rgb;

    // The point: a slow figure of eight, or the mouse while its left button is held.
    vec2 point = iResolution.xy * (0.5 + vec2(0.35 * sin(0.9 * iTime), 0.25 * sin(1.8 * iTime)));
    if (iMouse.z > 0.0)
        point = iMouse.xy;

    // Its colour turns slowly from amber to sky blue and back.
    vec3 colour = mix(vec3(1.0, 0.45, 0.1), vec3(0.2, 0.6, 1.0), 0.5 + 0.5 * sin(0.7 * iTime));
    float distance_to_point = length(fragCoord - point) / iResolution.y;
    vec3 spot = colour * smoothstep(0.05, 0.0, distance_to_point);

    // The buffer holds floats, so light may add up past 1; the image pass tames it.
    fragColor = vec4(last * 0.97 + spot, 1.0);
}
)";

const char starter_image_source[] = R"(// The image pass: what the window shows.
//
// A Shadertoy-style source: write mainImage, and the program puts its header
// in front of it (iTime, iTimeDelta, iFrame, iResolution, iMouse, iDate,
// iChannel0 to iChannel3). Without a directive iChannelN is the texture
// textures/N+1.png; the line below makes iChannel0 the output of Buffer A
// (shaders/buf.frag). More buffers: shaders/buf1.frag to buf3.frag.
//
// Run the folder with --watch, change a number here and save: the window
// follows. Z saves a screenshot, space pauses, Escape quits.
//
// iChannel0: buf0

void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord / iResolution.xy;

    // A dark background of bands that sway and drift upwards.
    float sway = 3.0 * sin(4.0 * uv.x + 0.5 * iTime);
    float bands = 0.5 + 0.5 * sin(18.0 * uv.y - 1.5 * iTime + sway);
    vec3 background = mix(vec3(0.03, 0.04, 0.08), vec3(0.08, 0.10, 0.18), bands);

    // The trail from Buffer A, squeezed from 0..infinity into 0..1.
    vec3 light = texture(iChannel0, uv).rgb;
    fragColor = vec4(background + (1.0 - exp(-light)), 1.0);
}
)";

namespace {

struct starter_file {
    const char *name;  // below the folder
    const char *text;
    const char *what;
};

const starter_file starter_files[] = {
    {"shaders/main.frag", starter_image_source, "the image pass"},
    {"shaders/buf.frag", starter_buffer_source, "a buffer pass it reads"},
};

// The folder itself: made when absent, taken when it is an empty folder.
int take_folder(const char *folder, FILE *err)
{
    name_holder holder = look_at_name(folder);
    if (holder.kind == name_kind::none && !holder.link && holder.error == 0) {
        int error = make_folder(folder);
        if (error != 0)
            fprintf(err, "--new %s: cannot make the folder: %s; nothing was written\n", folder, strerror(error));
        return error;
    }
    if (holder.kind == name_kind::folder && folder_is_empty(folder))
        return 0;
    fprintf(err, "--new %s: it exists and is not an empty folder; nothing was written (name a new folder)\n",
            folder);
    return EEXIST;
}

}  // namespace

int write_starter_folder(const char *folder, const char *program, FILE *out, FILE *err)
{
    if (folder == nullptr || folder[0] == '\0') {
        fprintf(err, "--new needs the name of a new folder, e.g. --new myshader\n");
        return 1;
    }
    if (take_folder(folder, err) != 0)
        return 1;
    std::string base = folder;
    if (base.back() != '/' && base.back() != '\\')
        base += '/';
    std::string shaders = base + "shaders";
    int error = make_folder(shaders.c_str());
    if (error != 0) {
        fprintf(err, "--new %s: cannot make %s: %s\n", folder, shaders.c_str(), strerror(error));
        return 1;
    }
    for (const starter_file &file : starter_files) {
        std::string path = base + file.name;
        // Created new: a name that something took meanwhile stays as it is.
        error = create_new_file(path.c_str(), file.text, strlen(file.text));
        if (error != 0) {
            fprintf(err, "--new %s: cannot write %s: %s\n", folder, path.c_str(), strerror(error));
            return 1;
        }
        fprintf(out, "Wrote %s (%s)\n", path.c_str(), file.what);
    }
    fprintf(out, "Run it: %s %s --watch\n", program, folder);
    fprintf(out, "Then edit %smain.frag and save: the window follows. Escape quits.\n", (base + "shaders/").c_str());
    return 0;
}
