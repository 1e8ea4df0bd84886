# What `cmake --install` puts where for the Linux program, and the .deb that
# `cpack -G DEB` makes of it. The build target stays `launcher` (the tests
# and scripts run build/launcher); installed, it is `shader-launcher`, a name
# that says what it is among everything else in /usr/bin.
include(GNUInstallDirs)
set(LAUNCHER_INSTALLED_NAME shader-launcher)
set(LAUNCHER_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${LAUNCHER_INSTALLED_NAME})

install(PROGRAMS $<TARGET_FILE:launcher> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${LAUNCHER_INSTALLED_NAME})
# install(PROGRAMS) is not stripped by `cmake --install --strip` or CPack's
# stripping, which both set CMAKE_INSTALL_DO_STRIP; the debug information
# would make up most of the package.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${LAUNCHER_INSTALLED_NAME}\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
# The authoring headers, for compiling shaders outside the program
# (glslangValidator -I/usr/share/shader-launcher/include); the program has
# its own copies built in.
install(DIRECTORY shaders/include/ DESTINATION ${LAUNCHER_DATA_DIR}/include)
# The examples as GLSL sources with their textures: the program compiles them.
install(DIRECTORY examples/ DESTINATION ${LAUNCHER_DATA_DIR}/examples)
configure_file(packaging/shader-launcher.1.in ${CMAKE_BINARY_DIR}/man/shader-launcher.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/man/shader-launcher.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The README with the pages it links to.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${LAUNCHER_INSTALLED_NAME})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${LAUNCHER_INSTALLED_NAME}/docs)

set(CPACK_PACKAGE_NAME ${LAUNCHER_INSTALLED_NAME})
set(CPACK_PACKAGE_VENDOR "Vulkan shader launcher developers")
set(CPACK_PACKAGE_CONTACT "Vulkan shader launcher developers <shader-launcher@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen fragment shaders through Vulkan, with four buffer passes")
set(CPACK_PACKAGE_DESCRIPTION
  "Runs a folder of GLSL or SPIR-V fragment shaders in a window (XCB) or headless:\nfour ping-pong RGBA32F buffer passes and an image pass, keyboard, mouse and\nup to four PNG textures, screenshots, PNG or raw frame output, reload on save.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The run-time libraries come from dpkg-shlibdeps' look at the program;
# a Vulkan driver is needed too, but any will do.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mesa-vulkan-drivers | vulkan-icd")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
