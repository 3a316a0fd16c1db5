# cmake -DSPOT=<murmel-spot> -DCLIPS=<the sample's clips> -DDATA=<tests/data> -P CheckMurmelSpot.cmake
#
# Runs murmel-spot as a user would: on files, on a long recording piped in, with --json, and on input it
# must refuse with one line and a non-zero status.

# run(<expected status> <stdin file or "">  <argument>...): sets `output`, `errors` and `status`.
function(run expected input)
  if(input)
    execute_process(COMMAND ${SPOT} ${ARGN} INPUT_FILE ${input} RESULT_VARIABLE status OUTPUT_VARIABLE output
      ERROR_VARIABLE errors)
  else()
    execute_process(COMMAND ${SPOT} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  endif()
  list(JOIN ARGN " " command)
  if(expected STREQUAL "0" AND NOT status EQUAL 0)
    message(FATAL_ERROR "murmel-spot ${command} failed (${status}):\n${output}\n${errors}")
  elseif(NOT expected STREQUAL "0" AND (status EQUAL 0 OR NOT status MATCHES "^[0-9]+$"))
    message(FATAL_ERROR "murmel-spot ${command} should fail with a status, gave ${status}:\n${output}\n${errors}")
  endif()
  set(output "${output}" PARENT_SCOPE)
  set(errors "${errors}" PARENT_SCOPE)
endfunction()

# expect_wakeups(<output> <file> <word> <first second> <last second> ...): one line per wake-up, in order,
# each inside its clip.
function(expect_wakeups text file)
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  list(LENGTH lines count)
  list(LENGTH ARGN fields)
  math(EXPR expected "${fields} / 3")
  if(NOT count EQUAL expected)
    message(FATAL_ERROR "${file}: ${expected} wake-ups expected, got:\n${text}")
  endif()
  set(index 0)
  foreach(line IN LISTS lines)
    math(EXPR at "${index} * 3")
    list(SUBLIST ARGN ${at} 3 want)
    list(GET want 0 word)
    list(GET want 1 earliest)
    list(GET want 2 latest)
    if(NOT line MATCHES "^${file}\t +([0-9.]+) s\t${word}\tscore 0\\.[0-9]+$")
      message(FATAL_ERROR "${file}: line ${index} is not a wake-up by ${word}: ${line}")
    endif()
    if(CMAKE_MATCH_1 LESS earliest OR CMAKE_MATCH_1 GREATER latest)
      message(FATAL_ERROR "${file}: ${word} at ${CMAKE_MATCH_1} s, outside ${earliest} to ${latest} s")
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

set(wake 柯瓦柯瓦)
set(lamp 打开客厅灯)

# Each file on its own; the near miss and the chatter wake nothing.
run(0 "" ${CLIPS}/wake-1.wav ${CLIPS}/near-miss.wav ${CLIPS}/lamp.wav ${CLIPS}/chatter.wav)
string(REGEX REPLACE "${CLIPS}/" "" output "${output}")
string(REGEX MATCHALL "[^\n]+" lines "${output}")
list(LENGTH lines count)
if(NOT count EQUAL 2 OR NOT output MATCHES "^wake-1.wav\t[^\n]+\t${wake}\t[^\n]+\nlamp.wav\t[^\n]+\t${lamp}\t")
  message(FATAL_ERROR "wake-1.wav and lamp.wav alone should wake:\n${output}")
endif()

# A long recording as raw PCM on standard input: the five clips one after the other (each header reads as
# a few samples of noise). The clips last 2.46, 2.45, 2.99, 3.78 and 2.74 s.
set(long ${CMAKE_CURRENT_BINARY_DIR}/murmel-spot-long.pcm)
execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${CLIPS}/wake-1.wav ${CLIPS}/near-miss.wav ${CLIPS}/lamp.wav
  ${CLIPS}/chatter.wav ${CLIPS}/wake-2.wav OUTPUT_FILE ${long} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot write ${long}")
endif()
run(0 ${long} -)
expect_wakeups("${output}" - ${wake} 0 2.46 ${lamp} 4.90 7.89 ${wake} 11.67 14.41)

# With --json every result is one line of JSON that names its file.
run(0 "" --json ${CLIPS}/wake-1.wav)
string(REGEX MATCHALL "[^\n]+" lines "${output}")
set(wakeups 0)
foreach(line IN LISTS lines)
  string(JSON file ERROR_VARIABLE bad GET "${line}" file)
  if(bad OR NOT file STREQUAL "${CLIPS}/wake-1.wav")
    message(FATAL_ERROR "--json printed a line without the file: ${line}")
  endif()
  string(JSON type GET "${line}" result_type)
  if(type STREQUAL "wakeup")
    string(JSON word GET "${line}" word)
    if(NOT word STREQUAL "${wake}")
      message(FATAL_ERROR "--json woke with ${word}: ${line}")
    endif()
    math(EXPR wakeups "${wakeups} + 1")
  endif()
endforeach()
if(NOT wakeups EQUAL 1)
  message(FATAL_ERROR "--json should give one wake-up:\n${output}")
endif()

# A recognition that runs past its time limit reports ENGINE_ERROR_TIMEOUT after its result; the next file
# still starts. The chatter runs past a time limit lowered to 1 s.
get_filename_component(bin ${SPOT} DIRECTORY)
set(limited ${CMAKE_CURRENT_BINARY_DIR}/murmel-spot-limited)
file(REMOVE_RECURSE ${limited})
file(COPY ${bin}/../resources/ DESTINATION ${limited})
file(READ ${limited}/wakeup_config.json config)
string(REPLACE "1, 1, 1, 20000, 20," "1, 1, 1, 1000, 20," limited_config "${config}")
if(limited_config STREQUAL config)
  message(FATAL_ERROR "no time limit of 20000 ms in ${limited}/wakeup_config.json")
endif()
file(WRITE ${limited}/wakeup_config.json "${limited_config}")
run(0 "" --resources ${limited} ${CLIPS}/chatter.wav ${CLIPS}/wake-1.wav)
expect_wakeups("${output}" ${CLIPS}/wake-1.wav ${wake} 0 2.46)

# What it refuses: one line on standard error, nothing on standard output, a non-zero status.
# Each row: the arguments, separated by commas, and what the line must say.
set(refusals
  "${DATA}/clips/missing.wav|missing.wav"
  "${DATA}/clips|clips"
  "${DATA}/clips/silence-8k.wav|8000 Hz"
  "${DATA}/clips/silence-3ch.wav|3 channel"
  "--resources,${DATA},${CLIPS}/wake-1.wav|is not a resource folder")
foreach(row IN LISTS refusals)
  string(REPLACE "|" ";" row "${row}")
  list(POP_BACK row reason)
  string(REPLACE "," ";" row "${row}")
  run(1 "" ${row})
  # Counted by line ends, as the line may hold a ";".
  string(REGEX MATCHALL "\n" ends "${errors}")
  list(LENGTH ends count)
  if(NOT count EQUAL 1 OR NOT errors MATCHES "^murmel-spot: .*${reason}" OR NOT output STREQUAL "")
    message(FATAL_ERROR "murmel-spot ${row} should refuse in one line about ${reason}:\n${output}\n${errors}")
  endif()
endforeach()
