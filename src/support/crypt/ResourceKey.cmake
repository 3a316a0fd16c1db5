# The key of encrypted resource files. It reaches the code through a generated header, so that it
# shows in no compiler command and no build log.

# "murmel-dev-key.." and "murmel-dev-iv...". Anyone can read this: a product sets its own.
set(development_key 6d75726d656c2d6465762d6b65792e2e6d75726d656c2d6465762d69762e2e2e)
set(MURMEL_RESOURCE_KEY ${development_key} CACHE STRING
  "64 hexadecimal digits: the AES-128 key of encrypted resources, then the initialisation vector")

string(LENGTH "${MURMEL_RESOURCE_KEY}" digits)
if(NOT digits EQUAL 64 OR NOT MURMEL_RESOURCE_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "MURMEL_RESOURCE_KEY must be 64 hexadecimal digits")
endif()

file(CONFIGURE OUTPUT key/ResourceKey.h
  CONTENT "#pragma once\nconstexpr char kResourceKeyHex[] = \"@MURMEL_RESOURCE_KEY@\";\n" @ONLY)
target_include_directories(murmel_support PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/key)
