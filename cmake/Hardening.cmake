# Hardening of every binary: stack protector, position-independent
# executables, full RELRO (the GOT read-only after start-up), control-flow
# protection where the compiler has it, and _FORTIFY_SOURCE where the build
# optimises (it needs optimisation) and no sanitizer replaces its checks.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro,-z,now)

check_cxx_compiler_flag(-fcf-protection TOVREK_HAVE_CF_PROTECTION)
if(TOVREK_HAVE_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()

if(NOT TOVREK_SANITIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(TOVREK_FORTIFY ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
else()
  set(TOVREK_FORTIFY OFF)
endif()
