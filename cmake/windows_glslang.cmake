# glslang for the Windows program: Debian's source package (GLSLANG_SOURCE_DIR,
# fetched by scripts/fetch-glslang-source) built with the same mingw-w64
# toolchain in build/windows/glslang/. Only its libraries are built (the
# tools need std::mutex, which the win32-threads toolchain lacks), as static
# libraries, without HLSL or the SPIRV-Tools optimizer: the Linux program
# uses neither (it never asks GlslangToSpv to optimise or validate), so both
# programs make the same SPIR-V from the same source. An ExternalProject
# builds once; later builds of the tree find its stamps and skip it.
if(NOT GLSLANG_SOURCE_DIR OR NOT EXISTS ${GLSLANG_SOURCE_DIR}/glslang/Public/ShaderLang.h)
  message(FATAL_ERROR "GLSLANG_SOURCE_DIR (${GLSLANG_SOURCE_DIR}) holds no glslang source: "
                      "run scripts/install-deps, or scripts/fetch-glslang-source")
endif()

include(ExternalProject)
set(glslang_build ${CMAKE_BINARY_DIR}/glslang)
set(glslang_libraries
  ${glslang_build}/StandAlone/libglslang-default-resource-limits.a
  ${glslang_build}/SPIRV/libSPIRV.a
  ${glslang_build}/glslang/libglslang.a
  ${glslang_build}/glslang/libMachineIndependent.a
  ${glslang_build}/glslang/libGenericCodeGen.a
  ${glslang_build}/glslang/OSDependent/Windows/libOSDependent.a
  ${glslang_build}/OGLCompilersDLL/libOGLCompiler.a)
set(glslang_targets glslang SPIRV glslang-default-resource-limits)
if(CMAKE_GENERATOR MATCHES "Makefiles")
  # $(MAKE) shares the outer build's job slots.
  set(glslang_build_command $(MAKE) ${glslang_targets})
else()
  set(glslang_build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${glslang_targets})
endif()
ExternalProject_Add(glslang_mingw
  SOURCE_DIR ${GLSLANG_SOURCE_DIR}
  BINARY_DIR ${glslang_build}
  PREFIX ${CMAKE_BINARY_DIR}/glslang-ep
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_EXTERNAL=OFF
    -DENABLE_OPT=OFF
    -DENABLE_HLSL=OFF
    -DENABLE_CTEST=OFF
    -DENABLE_SPVREMAPPER=OFF
    -DSKIP_GLSLANG_INSTALL=ON
    # Its own warnings are not this project's to fix.
    -DCMAKE_CXX_FLAGS=-w
  BUILD_COMMAND ${glslang_build_command}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${glslang_libraries})

# The headers from the source tree; glslang/SPIRV/ as the installed
# layout names it, through a link.
set(glslang_links ${CMAKE_BINARY_DIR}/glslang_include)
file(MAKE_DIRECTORY ${glslang_links}/glslang)
file(CREATE_LINK ${GLSLANG_SOURCE_DIR}/SPIRV ${glslang_links}/glslang/SPIRV SYMBOLIC)

add_library(glslang_mingw_libraries INTERFACE)
add_dependencies(glslang_mingw_libraries glslang_mingw)
target_include_directories(glslang_mingw_libraries SYSTEM INTERFACE ${GLSLANG_SOURCE_DIR} ${glslang_links})
# MachineIndependent and the code generator call each other: one group.
target_link_libraries(glslang_mingw_libraries INTERFACE -Wl,--start-group ${glslang_libraries} -Wl,--end-group)
