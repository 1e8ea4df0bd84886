# Dependencies of the Windows program in the cross build (see
# cmake/mingw-w64-x86_64.cmake):
#   vulkan_loader  the import library of vulkan-1.dll, made at build time from
#                  cmake/vulkan-1.def, plus the host's Vulkan headers;
#   stb_image      the host's stb_image.h (the implementation is compiled
#                  for PNG alone, by launcher/stb_png.cpp, as in the Linux
#                  program);
#   zlib           the PNG frames' deflate, from the mingw sysroot
#                  (libz-mingw-w64-dev; see CMakeLists.txt).
# The host headers are reached through a folder of symbolic links given with
# -isystem: putting /usr/include itself on a mingw command line would pull in
# glibc's headers.

set(HOST_INCLUDE_DIR /usr/include CACHE PATH "Host folder holding vulkan/, vk_video/ and stb/")
foreach(header vulkan/vulkan.h vk_video/vulkan_video_codecs_common.h stb/stb_image.h)
  if(NOT EXISTS ${HOST_INCLUDE_DIR}/${header})
    message(FATAL_ERROR "${HOST_INCLUDE_DIR}/${header} not found (packages libvulkan-dev and libstb-dev)")
  endif()
endforeach()

set(host_links ${CMAKE_BINARY_DIR}/host_include)
set(vulkan_links ${host_links}/vulkan_headers)
set(stb_links ${host_links}/stb_headers)
file(MAKE_DIRECTORY ${vulkan_links} ${stb_links})
file(CREATE_LINK ${HOST_INCLUDE_DIR}/vulkan ${vulkan_links}/vulkan SYMBOLIC)
file(CREATE_LINK ${HOST_INCLUDE_DIR}/vk_video ${vulkan_links}/vk_video SYMBOLIC)
file(CREATE_LINK ${HOST_INCLUDE_DIR}/stb/stb_image.h ${stb_links}/stb_image.h SYMBOLIC)

if(NOT MINGW_DLLTOOL)
  find_program(MINGW_DLLTOOL x86_64-w64-mingw32-dlltool REQUIRED)
endif()
set(vulkan_def ${CMAKE_SOURCE_DIR}/cmake/vulkan-1.def)
set(vulkan_import_lib ${CMAKE_BINARY_DIR}/libvulkan-1.a)
add_custom_command(OUTPUT ${vulkan_import_lib}
  COMMAND ${MINGW_DLLTOOL} -d ${vulkan_def} -l ${vulkan_import_lib} -D vulkan-1.dll
  DEPENDS ${vulkan_def}
  COMMENT "Import library for vulkan-1.dll"
  VERBATIM)
add_custom_target(vulkan_import_lib DEPENDS ${vulkan_import_lib})

add_library(vulkan_loader INTERFACE)
add_dependencies(vulkan_loader vulkan_import_lib)
target_include_directories(vulkan_loader SYSTEM INTERFACE ${vulkan_links})
target_compile_definitions(vulkan_loader INTERFACE VK_USE_PLATFORM_WIN32_KHR)
target_link_libraries(vulkan_loader INTERFACE ${vulkan_import_lib})

add_library(stb_image INTERFACE)
target_include_directories(stb_image SYSTEM INTERFACE ${stb_links})
