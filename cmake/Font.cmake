# The 8x8 code page 437 font is read from Debian's vgabios ROM at build time.
# console-data's 8x9 console font, whose top eight rows are the same glyphs,
# tells the extractor where in the ROM the font lies.
set(TOVREK_FONT_ROM "/usr/share/vgabios/vgabios.bin"
    CACHE FILEPATH "VGA BIOS ROM image holding the 8x8 font (Debian: vgabios)")
set(TOVREK_FONT_REFERENCE "/usr/share/consolefonts/default8x9.psf.gz"
    CACHE FILEPATH "8x9 PSF console font with the same glyphs (Debian: console-data)")
foreach(input ROM:vgabios REFERENCE:console-data)
  string(REPLACE ":" ";" input "${input}")
  list(GET input 0 what)
  list(GET input 1 package)
  if(NOT EXISTS "${TOVREK_FONT_${what}}")
    message(FATAL_ERROR "The text-mode font needs ${TOVREK_FONT_${what}}: install the Debian "
                        "package ${package} (apt-get install ${package}) or set TOVREK_FONT_${what}.")
  endif()
endforeach()

add_executable(tovrek_fontgen ${CMAKE_CURRENT_LIST_DIR}/fontgen.cpp)
target_link_libraries(tovrek_fontgen PRIVATE ZLIB::ZLIB)

set(TOVREK_FONT_SOURCE "${PROJECT_BINARY_DIR}/generated/font8x8.cpp")
add_custom_command(
  OUTPUT ${TOVREK_FONT_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/generated
  COMMAND tovrek_fontgen ${TOVREK_FONT_ROM} ${TOVREK_FONT_REFERENCE} ${TOVREK_FONT_SOURCE}
  DEPENDS tovrek_fontgen ${TOVREK_FONT_ROM} ${TOVREK_FONT_REFERENCE}
  COMMENT "Extracting the 8x8 font from ${TOVREK_FONT_ROM}"
  VERBATIM)
add_custom_target(tovrek_font DEPENDS ${TOVREK_FONT_SOURCE})
