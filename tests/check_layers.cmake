# The include graph of the program's folders runs one way: driver -> conversion ->
# library -> matching and dictionary, which include nothing of the others. The installed
# headers (include/wordgrist/) include nothing but each other, as <wordgrist/...>, so that
# one include folder serves a program built on them; of them, dictionary/ includes none,
# and matching/ none of the loaders'. Run as a test: cmake -DSOURCE_DIR=<root> -P
# check_layers.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/include_verdict.cmake)
set(allowed_matching matching)
set(allowed_dictionary dictionary)
set(allowed_library library dictionary matching)
set(allowed_conversion conversion library dictionary matching)
set(allowed_driver driver conversion library dictionary matching)
set(public_matching key_set options replacer version)
set(public_dictionary "")

set(problems "")
# Adds to problems every line of file that includes, by pattern, a name (the pattern's
# one group) that allowed does not hold.
function(check_includes file pattern allowed)
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
  file(STRINGS "${file}" lines REGEX "^#include ${pattern}")
  foreach(line ${lines})
    string(REGEX REPLACE "^#include ${pattern}.*" "\\1" target "${line}")
    if(NOT target IN_LIST allowed)
      list(JOIN allowed " " shown)
      list(APPEND problems "${name}: ${line} (it may include: ${shown})")
    endif()
  endforeach()
  set(problems ${problems} PARENT_SCOPE)
endfunction()

foreach(folder matching dictionary library conversion driver)
  file(GLOB files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file ${files})
    check_includes("${file}" "\"([a-z_]+)/" "${allowed_${folder}}")
    if(DEFINED public_${folder})
      check_includes("${file}" "<wordgrist/([a-z_]+)\\.h>" "${public_${folder}}")
    endif()
  endforeach()
endforeach()
file(GLOB installed "${SOURCE_DIR}/include/wordgrist/*.h" "${SOURCE_DIR}/include/wordgrist/*.h.in")
foreach(file ${installed})
  file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
  file(STRINGS "${file}" includes REGEX "^#include \"")
  foreach(line ${includes})
    list(APPEND problems "${name}, an installed header, has ${line}")
  endforeach()
endforeach()
include_verdict("${problems}" "the include graph runs one way")
