# `cmake --install`: the three programs and the demo drive.
# tovrek finds the demo drive relative to itself (../share/tovrek/drive_a).
include(GNUInstallDirs)
install(TARGETS tovrek-seal tovrek-digest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_BINARY_DIR}/demo/drive_a DESTINATION ${CMAKE_INSTALL_DATADIR}/tovrek)
# The manual pages, the desktop entry and its icon: packaging/CMakeLists.txt.
# The front plugins install themselves in lib/tovrek (src/front/CMakeLists.txt).
