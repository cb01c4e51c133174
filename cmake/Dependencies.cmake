# Required libraries come from Debian's -dev packages; nothing is fetched.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(PNG REQUIRED)
find_package(Threads REQUIRED)
# libvips reads tovrek-seal's pictures: any common format, turned upright,
# in sRGB, scaled down on load.
pkg_check_modules(VIPS REQUIRED IMPORTED_TARGET vips)

# Optional: the desktop window (SDL2) and terminal pictures (libchafa).
find_package(SDL2 QUIET)
if(SDL2_FOUND)
  set(TOVREK_HAVE_SDL2 ON)
else()
  set(TOVREK_HAVE_SDL2 OFF)
  message(NOTICE "SDL2 not found (Debian: libsdl2-dev): the window front is switched off.")
endif()
pkg_check_modules(CHAFA QUIET IMPORTED_TARGET chafa)
if(CHAFA_FOUND)
  set(TOVREK_HAVE_CHAFA ON)
else()
  set(TOVREK_HAVE_CHAFA OFF)
  message(NOTICE "libchafa not found (Debian: libchafa-dev): terminal pictures fall back to half blocks.")
endif()
