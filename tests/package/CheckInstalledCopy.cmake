# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX=... -DSANITIZE=...
#       -DCLIP=<a wav with the sample's wake phrase> -DRESOURCES=<the sample's resource folder>
#       -P CheckInstalledCopy.cmake
#
# Installs the build into WORK_DIR/prefix, builds the hosts of consumer/ against that copy alone, one
# through the CMake package and one through pkg-config, and runs them.

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed:\n${output}\n${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

file(GLOB_RECURSE pc_file ${prefix}/*/murmel.pc)
if(NOT pc_file)
  message(FATAL_ERROR "no murmel.pc in ${prefix}")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE}")
endif()
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir}
  ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${flags} -DCMAKE_PREFIX_PATH=${prefix}
    -DMURMEL_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)

run(${WORK_DIR}/build/murmel-version)
if(NOT output MATCHES "^interface 1, engine created")
  message(FATAL_ERROR "murmel-version printed: ${output}")
endif()
run(${WORK_DIR}/build/murmel-spot --resources ${RESOURCES} ${CLIP})
if(NOT output MATCHES "wake-1.wav\t.* s\t.+\tscore [0-9.]+")
  message(FATAL_ERROR "murmel-spot found no wake phrase: ${output}")
endif()
message(STATUS "${output}")
