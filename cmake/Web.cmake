# The web build (emcmake, the `web` preset): the PC, the program and the web
# front as one WebAssembly module, and the page that shows it, in
# TOVREK_WEB_DIR. The font and the demo drive come from a native build (they
# are made there by native tools); no library is linked or fetched but
# emscripten's own C and C++ libraries.
set(TOVREK_NATIVE_BUILD "${PROJECT_SOURCE_DIR}/build/release"
    CACHE PATH "The native build whose font and demo drive the page takes")
set(TOVREK_WEB_DIR "${PROJECT_BINARY_DIR}/page" CACHE PATH "Where the page is put")
include(cmake/Settings.cmake)

set(font_source ${TOVREK_NATIVE_BUILD}/generated/font8x8.cpp)
set(demo_drive ${TOVREK_NATIVE_BUILD}/demo/drive_a)
foreach(input ${font_source} ${demo_drive}/kwem/flag_M7c.png)
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "The web build needs ${input} from a native build: run `make release` "
                        "first or set TOVREK_NATIVE_BUILD.")
  endif()
endforeach()

set(src ${PROJECT_SOURCE_DIR}/src)
file(GLOB web_sources CONFIGURE_DEPENDS
     ${src}/pc/*.cpp ${src}/kwem/*.cpp ${src}/keymap/*.cpp ${src}/login/*.cpp
     ${src}/front/web/*.cpp ${src}/app/web/*.cpp)
# What the page shares with the native fronts: rendering, messages, key
# feed and screen changes, and the window's key tables and fit.
foreach(shared render text_screen blink messages key_feed screen_changes window/scan_codes window/fit)
  list(APPEND web_sources ${src}/front/${shared}.cpp)
endforeach()

add_executable(tovrek-web ${web_sources} ${font_source})
target_include_directories(tovrek-web PRIVATE ${src})
# SDL's scan code numbers (USB HID usages) name the window's key table; the
# header comes with emscripten, SDL itself is not used.
target_include_directories(tovrek-web SYSTEM PRIVATE ${EMSCRIPTEN_SYSROOT}/include/SDL)
target_compile_options(tovrek-web PRIVATE -fexceptions
                       -include ${src}/front/web/compat/libcxx_compat.h)
set_source_files_properties(${src}/kwem/kwem.cpp PROPERTIES COMPILE_DEFINITIONS
  "TOVREK_USER_DIGEST=\"${TOVREK_USER_DIGEST}\";TOVREK_PASS_DIGEST=\"${TOVREK_PASS_DIGEST}\"")

# ASYNCIFY: the program waits in the middle of its own code (its idle and
# its reads of keys); the module puts its stack aside there and gives the
# browser its thread until the page wakes it. The module is made fresh for
# every run (MODULARIZE); it carries the demo drive inside, and its
# WebAssembly comes as a script (tovrek-wasm.js), so the page needs no
# connection to load them.
target_link_options(tovrek-web PRIVATE
  -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sMODULARIZE -sEXPORT_NAME=createTovrek -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH -sINITIAL_MEMORY=33554432 -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=1
  -sEXPORTED_FUNCTIONS=_malloc,_free,_tovrek_web_run,_tovrek_web_text,_tovrek_web_key,_tovrek_web_view_width,_tovrek_web_fit
  -sEXPORTED_RUNTIME_METHODS=ccall,FS,HEAPU8,HEAP32,stringToUTF8,lengthBytesUTF8
  --embed-file ${demo_drive}@/drive_a)
set_target_properties(tovrek-web PROPERTIES OUTPUT_NAME tovrek RUNTIME_OUTPUT_DIRECTORY ${TOVREK_WEB_DIR}
                                            LINK_DEPENDS ${demo_drive}/kwem/flag_M7c.png)
find_program(TOVREK_NODE node REQUIRED)
add_custom_command(TARGET tovrek-web POST_BUILD
  COMMAND ${TOVREK_NODE} ${src}/front/web/wasm_script.js
          ${TOVREK_WEB_DIR}/tovrek.wasm ${TOVREK_WEB_DIR}/tovrek-wasm.js
  COMMAND ${CMAKE_COMMAND} -E remove ${TOVREK_WEB_DIR}/tovrek.wasm
  VERBATIM)

# The page itself, beside the module.
set(page_files index.html tovrek-page.js tovrek-keys.js tovrek-page.css)
foreach(file ${page_files})
  configure_file(${src}/front/web/page/${file} ${TOVREK_WEB_DIR}/${file} COPYONLY)
endforeach()
