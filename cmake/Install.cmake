# `cmake --install`: the three programs, the demo drive and the manual page.
# tovrek finds the demo drive relative to itself (../share/tovrek/drive_a).
include(GNUInstallDirs)
install(TARGETS tovrek-seal tovrek-digest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_BINARY_DIR}/demo/drive_a DESTINATION ${CMAKE_INSTALL_DATADIR}/tovrek)
install(FILES ${PROJECT_SOURCE_DIR}/man/tovrek.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Fronts built as loadable modules go where tovrek looks for them, beside it.
foreach(front tovrek_window tovrek_terminal)
  if(TARGET ${front})
    get_target_property(kind ${front} TYPE)
    if(kind STREQUAL "MODULE_LIBRARY" OR kind STREQUAL "SHARED_LIBRARY")
      install(TARGETS ${front} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tovrek)
    endif()
  endif()
endforeach()
