# `cmake --install`: the three programs, the demo drive and the manual page.
# tovrek finds the demo drive relative to itself (../share/tovrek/drive_a).
include(GNUInstallDirs)
install(TARGETS tovrek-seal tovrek-digest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_BINARY_DIR}/demo/drive_a DESTINATION ${CMAKE_INSTALL_DATADIR}/tovrek)
install(FILES ${PROJECT_SOURCE_DIR}/man/tovrek.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The front plugins install themselves in lib/tovrek (src/front/CMakeLists.txt).
install(FILES ${PROJECT_SOURCE_DIR}/man/tovrek-seal.1 ${PROJECT_SOURCE_DIR}/man/tovrek-digest.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
