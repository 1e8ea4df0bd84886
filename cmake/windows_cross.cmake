# Builds the Windows program too, when the mingw-w64 cross compiler is
# installed: a second build tree, build/windows/, configured from this same
# source tree with cmake/mingw-w64-x86_64.cmake, whose program is copied to
# build/launcher_win32.exe.
set(LAUNCHER_WIN32_EXE ${CMAKE_BINARY_DIR}/launcher_win32.exe)

find_program(MINGW_CXX x86_64-w64-mingw32-g++)
if(NOT MINGW_CXX)
  message(STATUS "x86_64-w64-mingw32-g++ not found: launcher_win32.exe is not built")
  return()
endif()

# Its GLSL compiler: Debian's source package of glslang, the version of the
# host's glslang-dev, fetched once into .deps/ (scripts/install-deps does it
# first, through the deb-src entry it adds) and built with mingw-w64 in
# the Windows tree (cmake/windows_glslang.cmake).
set(LAUNCHER_DEPS_DIR ${CMAKE_SOURCE_DIR}/.deps CACHE PATH "Where fetched source packages are kept")
execute_process(COMMAND dpkg-query -W -f=\${Version} glslang-dev
  OUTPUT_VARIABLE glslang_version RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0 OR glslang_version STREQUAL "")
  message(FATAL_ERROR "glslang-dev is not installed: run scripts/install-deps")
endif()
set(GLSLANG_SOURCE_DIR ${LAUNCHER_DEPS_DIR}/glslang-${glslang_version})
if(NOT EXISTS ${GLSLANG_SOURCE_DIR}/.fetched)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-glslang-source ${LAUNCHER_DEPS_DIR} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Debian's glslang ${glslang_version} source could not be fetched for launcher_win32.exe: "
                        "run scripts/install-deps, which adds the deb-src entry apt needs")
  endif()
endif()

include(ExternalProject)
ExternalProject_Add(launcher_win32
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  PREFIX ${CMAKE_BINARY_DIR}/windows-ep
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DGLSLANG_SOURCE_DIR=${GLSLANG_SOURCE_DIR}
  # The inner tree tracks its own sources; always ask it.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/launcher_win32.exe ${LAUNCHER_WIN32_EXE}
  BUILD_BYPRODUCTS ${LAUNCHER_WIN32_EXE})
