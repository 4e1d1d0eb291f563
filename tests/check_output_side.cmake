# The output side (conversion/output/) stands below the rest of conversion/: it includes,
# besides its own files, only the report it fills in, the pipe widening that inputs
# share and the sink the engines write to. Run as a test: cmake -DSOURCE_DIR=<root> -P
# check_output_side.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/include_verdict.cmake)
set(may_include conversion/output/ conversion/conversion_report.h conversion/pipe_capacity.h
    matching/byte_sink.h)
list(JOIN may_include ", " shown)

set(problems "")
file(GLOB_RECURSE files "${SOURCE_DIR}/conversion/output/*.h"
     "${SOURCE_DIR}/conversion/output/*.cpp")
foreach(file ${files})
  file(STRINGS "${file}" includes REGEX "^#include \"")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
    set(allowed FALSE)
    foreach(prefix ${may_include})
      string(FIND "${target}" "${prefix}" at)
      if(at EQUAL 0)
        set(allowed TRUE)
      endif()
    endforeach()
    if(NOT allowed)
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
      list(APPEND problems "${name} includes ${target} (the output side may include ${shown})")
    endif()
  endforeach()
endforeach()
include_verdict("${problems}" "the output side includes nothing above it")
