# `make deb`: a Debian package of the release build through CPack. Depends
# comes from the shared libraries the programs link, Recommends from those
# that only the window and terminal plugins link: tovrek reports a missing
# front library by package name (packaging/package_depends.cmake.in).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tovrek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Tovrek developers <developers@tovrek.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer for password-sealed PNG pictures")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tovrek asks for a user name and a password and shows a PNG picture whose
image data are encrypted with a key derived from the password, full-screen
in a window, in a terminal or headless. A failed login shows the decoy
picture stored plainly in the same file. tovrek-seal seals photos of the
common formats; tovrek-digest makes login files.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/..)
# The release build makes only what is installed; `make deb` builds that first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(programs "$<TARGET_FILE:tovrek>;$<TARGET_FILE:tovrek-seal>;$<TARGET_FILE:tovrek-digest>")
set(plugins "")
foreach(plugin tovrek-window tovrek-terminal)
  if(TARGET ${plugin})
    list(APPEND plugins "$<TARGET_FILE:${plugin}>")
  endif()
endforeach()
configure_file(packaging/package_depends.cmake.in
               ${PROJECT_BINARY_DIR}/packaging/package_depends.cmake.gen @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/package_depends.cmake
     INPUT ${PROJECT_BINARY_DIR}/packaging/package_depends.cmake.gen)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/package_depends.cmake)
include(CPack)
