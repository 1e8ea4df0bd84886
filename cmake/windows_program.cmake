# The Windows program, launcher_win32.exe: the shared core with the Win32
# platform layer, built in the cross tree (cmake/windows_cross.cmake).

# Subsystem 5: the Win32 layer.
add_library(platform_win32 STATIC
  launcher/platform/win32_window.cpp
  launcher/platform/win32_console.cpp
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

# Resources: the manifest (DPI awareness, UTF-8 code page, long paths), the
# icon, made by a script at build time, and the version information from
# the project's version; compiled by mingw's windres.
set(LAUNCHER_MANIFEST ${CMAKE_SOURCE_DIR}/launcher/platform/win32_program.manifest)
set(LAUNCHER_ICON ${CMAKE_BINARY_DIR}/generated/launcher.ico)
add_custom_command(OUTPUT ${LAUNCHER_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/launcher/platform/make_icon.py ${LAUNCHER_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/launcher/platform/make_icon.py
  COMMENT "Program icon"
  VERBATIM)
set(launcher_rc ${CMAKE_BINARY_DIR}/generated/win32_program.rc)
configure_file(${CMAKE_SOURCE_DIR}/launcher/platform/win32_program.rc.in ${launcher_rc} @ONLY)
set_source_files_properties(${launcher_rc} PROPERTIES OBJECT_DEPENDS "${LAUNCHER_ICON};${LAUNCHER_MANIFEST}")
target_sources(launcher_win32 PRIVATE ${launcher_rc})

# The examples with their SPIR-V compiled beside the sources, for the zip.
include(cmake/shaders.cmake)

# The zip (`cpack -G ZIP` in this tree, build/windows): the stripped
# program, the examples, the authoring headers, the README with its pages and
# a note on the Vulkan runtime.
install(TARGETS launcher_win32 RUNTIME DESTINATION .)
install(DIRECTORY ${CMAKE_BINARY_DIR}/examples/ DESTINATION examples)
install(DIRECTORY shaders/include/ DESTINATION include)
install(FILES README.md packaging/VULKAN-RUNTIME.txt DESTINATION .)
install(DIRECTORY docs/ DESTINATION docs)
set(CPACK_PACKAGE_NAME shader-launcher)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_GENERATOR ZIP)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
