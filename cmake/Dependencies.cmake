# What the library itself needs: Threads::Threads, JsonCpp::JsonCpp, OpenFst::fst and murmel_blas.

find_package(Threads REQUIRED)
find_package(jsoncpp REQUIRED)

find_library(OPENFST_LIBRARY fst REQUIRED)
find_path(OPENFST_INCLUDE_DIR fst/fst.h REQUIRED)
add_library(OpenFst::fst UNKNOWN IMPORTED)
set_target_properties(OpenFst::fst PROPERTIES
  IMPORTED_LOCATION ${OPENFST_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${OPENFST_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES ${CMAKE_DL_LIBS})

include(${CMAKE_CURRENT_LIST_DIR}/Blas.cmake)
