// Writing a planned import: a new or empty folder only, the sources created
// new (never through a link), the stand-ins through the program's own PNG
// writer.
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/new_file.h"
#include "launcher/png.h"
#include "launcher/shadertoy_import.h"
#include "launcher/text_file.h"

namespace fs = std::filesystem;

namespace {

// Grey-free RGBA noise, the same for the same seed on every machine.
std::vector<uint8_t> noise_pixels(uint32_t seed, uint32_t size)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    uint32_t state = seed | 1u;
    for (size_t i = 0; i < pixels.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        pixels[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state >> 24);
    }
    return pixels;
}

// Why DIR cannot take the import, or null: it must be new, or an empty folder.
const char *folder_problem(const fs::path &dir)
{
    std::error_code error;
    fs::file_status status = fs::symlink_status(dir, error);
    if (!fs::exists(status))
        return nullptr;
    if (!fs::is_directory(status))
        return "is no folder";
    fs::directory_iterator first(dir, error);
    if (error)
        return "cannot be read";
    if (first != fs::directory_iterator())
        return "holds files already; the import writes only into a new or empty folder";
    return nullptr;
}

bool make_folder(const fs::path &folder, FILE *err)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        fprintf(err, "%s: the folder cannot be made (%s)\n", folder.string().c_str(), error.message().c_str());
        return false;
    }
    return true;
}

bool write_file(const fs::path &dir, const import_file &file, FILE *err)
{
    fs::path path = dir / file.path;
    if (!make_folder(path.parent_path(), err))
        return false;
    std::string name = path.string();
    if (file.image) {
        std::vector<uint8_t> pixels = noise_pixels(file.seed, file.size);
        return write_png(name.c_str(), file.size, file.size, pixels.data());
    }
    int error = create_new_file(name.c_str(), file.text.data(), file.text.size());
    if (error != 0) {
        fprintf(err, "%s: cannot be written (%s)\n", name.c_str(), strerror(error));
        return false;
    }
    return true;
}

}  // namespace

int import_shadertoy(const char *export_path, const char *dir, FILE *out, FILE *err)
{
    fs::path folder = fs::u8path(dir);
    const char *problem = folder_problem(folder);
    if (problem != nullptr) {
        fprintf(err, "%s: %s\n", dir, problem);
        return 1;
    }
    std::string text;
    const char *read_problem = read_text_file(export_path, &text);
    if (read_problem != nullptr) {
        fprintf(err, "%s: %s\n", export_path, read_problem);
        return 1;
    }
    import_plan plan = plan_shadertoy_import(text);
    if (!plan.ok) {
        fprintf(err, "%s: cannot be imported: %s; nothing was written\n", export_path, plan.problem.c_str());
        return 1;
    }
    if (!make_folder(folder, err))
        return 1;
    for (const import_file &file : plan.files)
        if (!write_file(folder, file, err))
            return 1;
    for (const std::string &note : plan.notes)
        fprintf(out, "%s/%s\n", dir, note.c_str());
    uint32_t sources = 0;
    for (const import_file &file : plan.files)
        sources += file.image ? 0 : 1;
    fprintf(out, "Imported %s into %s (%u shader files); run it there: cd %s && launcher\n", export_path, dir,
            sources, dir);
    return 0;
}
