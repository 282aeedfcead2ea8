# The format check: fails when a C or C++ file of the tree is not as the project's .clang-format lays it out,
# naming each such file and the command that formats them all.
#
#   cmake -DMORVANE_SOURCE_DIR=<top of the tree> -DCLANG_FORMAT=<clang-format> -P cmake/CheckFormat.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT MORVANE_SOURCE_DIR OR NOT CLANG_FORMAT)
  message(FATAL_ERROR "usage: cmake -DMORVANE_SOURCE_DIR=<top of the tree> -DCLANG_FORMAT=<clang-format> "
                      "-P CheckFormat.cmake")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cmake)
morvane_source_files("${MORVANE_SOURCE_DIR}" sources)

# One run over every file: clang-format names each line it would change as "FILE:LINE:COLUMN: error: ...".
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run --Werror ${sources}
                WORKING_DIRECTORY "${MORVANE_SOURCE_DIR}" RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE said)
set(unformatted)
if(NOT code EQUAL 0)
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error:" places "${said}")
  foreach(place IN LISTS places)
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error:$" "" file "${place}")
    list(APPEND unformatted "${file}")
  endforeach()
  list(REMOVE_DUPLICATES unformatted)
  if(NOT unformatted)
    message(FATAL_ERROR "clang-format failed:\n${said}")
  endif()
endif()

list(LENGTH sources checked)
if(unformatted)
  list(LENGTH unformatted count)
  list(JOIN unformatted "\n" report)
  message("${report}")
  message(FATAL_ERROR "${count} of ${checked} files are not formatted as .clang-format says; "
                      "\"bash scripts/format.sh\" formats them")
endif()
message(STATUS "The ${checked} C and C++ files are formatted as .clang-format says")
