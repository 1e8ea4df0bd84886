# Makes every shader set under examples/ (and the test probes) into
# build/<set>/shaders/ and copies its textures, failing on a compiler error.
find_program(GLSLANG_VALIDATOR glslangValidator REQUIRED)

# add_shader_set(<target> <source dir> <output dir>)
# A set is either a folder of sources that the build compiles into
# <output dir>/shaders/spv (the probes), or a folder of GLSL sources in
# shaders/, copied to <output dir>/shaders as the launcher reads them; those
# that glslangValidator can compile (not the Shadertoy-style ones) are also
# compiled, so that a broken example fails the build (the programs
# themselves compile the sources when they run).
function(add_shader_set target source_dir output_dir)
  file(GLOB sources CONFIGURE_DEPENDS ${source_dir}/*.vert ${source_dir}/*.frag)
  file(GLOB glsl_sources CONFIGURE_DEPENDS ${source_dir}/shaders/*.vert ${source_dir}/shaders/*.frag)
  file(GLOB includes CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/shaders/include/*.glsl)
  set(outputs)
  foreach(src ${glsl_sources})
    get_filename_component(name ${src} NAME)
    set(out ${output_dir}/shaders/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy ${src} ${out}
      DEPENDS ${src}
      VERBATIM)
    list(APPEND outputs ${out})
    # Whether the file is a Shadertoy-style source is read here, at configure time.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    file(READ ${src} text)
    if(text MATCHES "void[ \t\n]+main[ \t\n]*\\(")
      list(APPEND sources ${src})
    endif()
  endforeach()
  foreach(src ${sources})
    get_filename_component(name ${src} NAME)
    set(out ${output_dir}/shaders/spv/${name}.spv)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}/shaders/spv
      COMMAND ${GLSLANG_VALIDATOR} -V -I${CMAKE_SOURCE_DIR}/shaders/include ${src} -o ${out}
      DEPENDS ${src} ${includes}
      COMMENT "glslangValidator ${name}"
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  file(GLOB textures CONFIGURE_DEPENDS ${source_dir}/textures/*.png)
  foreach(tex ${textures})
    get_filename_component(name ${tex} NAME)
    set(out ${output_dir}/textures/${name})
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E copy ${tex} ${out}
      DEPENDS ${tex}
      VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  # Files an earlier layout of the set left in its output folder would be
  # read as part of it.
  file(GLOB present ${output_dir}/shaders/* ${output_dir}/shaders/spv/*.spv)
  foreach(file ${present})
    if(NOT IS_DIRECTORY ${file} AND NOT file IN_LIST outputs)
      file(REMOVE ${file})
    endif()
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()

file(GLOB example_sets LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*)
foreach(dir ${example_sets})
  if(IS_DIRECTORY ${dir})
    get_filename_component(name ${dir} NAME)
    add_shader_set(example_${name} ${dir} ${CMAKE_BINARY_DIR}/examples/${name})
  endif()
endforeach()

# The benchmark's shader sets (the Linux tree only: bench/run drives the
# Linux program).
if(WIN32)
  return()
endif()
file(GLOB bench_sets LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*)
foreach(dir ${bench_sets})
  if(IS_DIRECTORY ${dir})
    get_filename_component(name ${dir} NAME)
    add_shader_set(bench_${name} ${dir} ${CMAKE_BINARY_DIR}/bench/${name})
  endif()
endforeach()
