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

include(ExternalProject)
ExternalProject_Add(launcher_win32
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows
  PREFIX ${CMAKE_BINARY_DIR}/windows-ep
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
  # The inner tree tracks its own sources; always ask it.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy_if_different <BINARY_DIR>/launcher_win32.exe ${LAUNCHER_WIN32_EXE}
  BUILD_BYPRODUCTS ${LAUNCHER_WIN32_EXE})
