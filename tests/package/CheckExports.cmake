# cmake -DNM=<nm> -DLIBRARY=<libmurmel.so> -DEXPECTED=<list> -P CheckExports.cmake
#
# Fails unless the library's exported symbols are exactly those of the list: a symbol that leaks out of
# the version script is as wrong as one that the public headers promise and the library lacks.
execute_process(COMMAND ${NM} -D -C --defined-only -f just-symbols ${LIBRARY}
  OUTPUT_VARIABLE output RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REPLACE "@@MURMEL_1" "" output "${output}")
string(REGEX REPLACE "\n$" "" output "${output}")
string(REPLACE ";" "\\;" output "${output}")
string(REPLACE "\n" ";" exported "${output}")
list(SORT exported)

file(STRINGS ${EXPECTED} expected REGEX "^[^#]")
list(SORT expected)

set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
if(extra OR missing OR NOT exported STREQUAL expected)
  list(JOIN extra "\n  " extra)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "The exported symbols differ from ${EXPECTED}.\n"
    "Exported but not listed:\n  ${extra}\nListed but not exported:\n  ${missing}")
endif()
list(LENGTH exported count)
message(STATUS "${count} symbols, as listed")
