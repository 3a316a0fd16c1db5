# murmel_layer(<folder> [USES <folder or target>...])
#
# Makes the sources below src/<folder> the static library murmel_<folder>, and a part of libmurmel.so.
function(murmel_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" USES)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    file(CONFIGURE OUTPUT ${folder}_empty.cpp CONTENT "")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${folder}_empty.cpp)
  endif()

  set(target murmel_${folder})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
  murmel_link(${target} PUBLIC ${arg_USES})
  set_property(GLOBAL APPEND PROPERTY MURMEL_LAYERS ${target})
endfunction()

# Links a target to layers, given by their folders, and to other targets.
function(murmel_link target scope)
  foreach(used IN LISTS ARGN)
    if(TARGET murmel_${used})
      set(used murmel_${used})
    endif()
    target_link_libraries(${target} ${scope} ${used})
  endforeach()
endfunction()
