# The device's own libraries, in place of the stand-ins under platform/. The library links the logging
# service; it opens the NPU and model-decryption libraries at run time, from MURMEL_NPU_CLIENT_LIBRARY and
# MURMEL_MODEL_CRYPTO_LIBRARY, whose defaults are the device's paths.

set(MURMEL_KESTREL_LIBRARY "" CACHE FILEPATH "The device's logging library (found as libkestrel.so if empty)")
if(NOT MURMEL_KESTREL_LIBRARY)
  find_library(MURMEL_KESTREL_FOUND kestrel REQUIRED)
  set(MURMEL_KESTREL_LIBRARY ${MURMEL_KESTREL_FOUND})
endif()

foreach(path MURMEL_NPU_CLIENT_LIBRARY MURMEL_MODEL_CRYPTO_LIBRARY)
  if(${path} MATCHES "^${PROJECT_BINARY_DIR}")
    message(FATAL_ERROR "${path} names the build tree (${${path}}); a device build uses the device's paths")
  endif()
endforeach()

add_library(kestrel INTERFACE)
target_link_libraries(kestrel INTERFACE ${MURMEL_KESTREL_LIBRARY})
