# How every target is compiled, and where it goes.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Werror -ffunction-sections -fdata-sections)
add_link_options(LINKER:--gc-sections)

if(MURMEL_SANITIZE)
  add_compile_options(-O1 -g1 -fno-omit-frame-pointer -fsanitize=${MURMEL_SANITIZE} -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MURMEL_SANITIZE})
elseif(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release)
endif()

# Every report ends the process, but a signed overflow inside a third-party header, which is not ours to mend.
# Only a check that recovers can be suppressed, so the signed-overflow check recovers; halt_on_error ends the
# process at any report that the suppressions (by the file that it names) leave, our own code's among them.
# Every program of the build compiles these options in. A host of its own that links the sanitized library
# runs with UBSAN_OPTIONS set to MURMEL_UBSAN_OPTIONS.
if(MURMEL_SANITIZE MATCHES undefined)
  add_compile_options(-fsanitize-recover=signed-integer-overflow)
  set(MURMEL_UBSAN_OPTIONS
    "halt_on_error=1:print_stacktrace=1:suppressions=${PROJECT_SOURCE_DIR}/cmake/ubsan-suppressions.txt")
  add_library(murmel_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  target_compile_definitions(murmel_sanitizer_defaults PRIVATE MURMEL_UBSAN_OPTIONS="${MURMEL_UBSAN_OPTIONS}")
  # Into every program of this build; not into the installed package's interface.
  link_libraries("$<BUILD_INTERFACE:$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:murmel_sanitizer_defaults>>")
endif()

# Coverage for the fuzzing engine in all code. Warnings that only clang gives must not stop a fuzz build.
if(MURMEL_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link -Wno-error)
endif()
