# The Windows program, launcher_win32.exe: the shared core with the Win32
# platform layer, built in the cross tree (cmake/windows_cross.cmake).

# Subsystem 5: the Win32 layer.
add_library(platform_win32 STATIC
  launcher/platform/win32_window.cpp
  launcher/platform/win32_clock.cpp
  launcher/platform/win32_heap.cpp
  launcher/platform/win32_logic.cpp
  launcher/platform/win32_file_poll.cpp
  launcher/platform/win32_stream.cpp)
target_link_libraries(platform_win32 PUBLIC launcher_input vk_utils watched_files glsl_compiler user32 gdi32 shell32)

# A GUI-subsystem program (no console of its own: "--debug" and "--help"
# open one); its standard output still goes wherever the caller redirected it.
add_executable(launcher_win32 WIN32
  launcher/main.cpp)
target_link_libraries(launcher_win32 PRIVATE launcher_render platform_win32 platform_headless)
# No libgcc_s_seh-1.dll or libstdc++-6.dll next to the program.
target_link_options(launcher_win32 PRIVATE -static-libgcc -static-libstdc++)
