# cmake -DHELLO=<murmel-hello> -DRESOURCES=<resource folder> -DCLIPS=<the sample's clips> -P CheckMurmelHello.cmake
#
# Runs the smallest example host on a clip that wakes, on one that does not, and without its arguments.

function(run clip)
  execute_process(COMMAND ${HELLO} ${RESOURCES} ${CLIPS}/${clip} RESULT_VARIABLE status OUTPUT_VARIABLE output
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "murmel-hello ${clip} failed (${status}):\n${output}\n${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

run(wake-1.wav)
string(REGEX MATCHALL "\"result_type\" *: *\"wakeup\"" wakeups "${output}")
list(LENGTH wakeups count)
if(NOT count EQUAL 1 OR NOT output MATCHES "\"pinyin\" *: *\"\\(ke1\\)\\^\\(wa1\\)\\^\\(ke1\\)\\^\\(wa1\\)\"")
  message(FATAL_ERROR "wake-1.wav: one wake-up of ke1 wa1 ke1 wa1 expected, got:\n${output}")
endif()

run(near-miss.wav)
if(output MATCHES "\"wakeup\"")
  message(FATAL_ERROR "near-miss.wav woke:\n${output}")
endif()

execute_process(COMMAND ${HELLO} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(status EQUAL 0)
  message(FATAL_ERROR "murmel-hello without arguments succeeded")
endif()
