# The login digests the program compares with. The defaults accept the bundled
# demo's credentials (user "demo", password "tovrek"); tovrek-digest prints the
# settings for other credentials.
set(TOVREK_USER_DIGEST "175939018983abcaa4029ba81e61adbaa63f3fabe38bed84a9edd03bea587ade"
    CACHE STRING "SHA-256 applied twice to the valid user name, 64 hex digits")
set(TOVREK_PASS_DIGEST "696fa9b49ce20723498a29dc0e83b583e7589696975d932a1715072ce657844b"
    CACHE STRING "SHA-256 applied six times to the valid password, 64 hex digits")
foreach(setting TOVREK_USER_DIGEST TOVREK_PASS_DIGEST)
  if(NOT "${${setting}}" MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "${setting} must be 64 hexadecimal digits, got '${${setting}}'.")
  endif()
  string(LENGTH "${${setting}}" digest_length)
  if(NOT digest_length EQUAL 64)
    message(FATAL_ERROR "${setting} must be 64 hexadecimal digits, got ${digest_length}.")
  endif()
endforeach()
set(TOVREK_DEMO_USER "demo")
set(TOVREK_DEMO_PASSWORD "tovrek")
