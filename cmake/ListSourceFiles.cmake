# Writes the files of cmake/SourceFiles.cmake on standard output, one a line, for scripts/format.sh.
#
#   cmake -DMORVANE_SOURCE_DIR=<top of the tree> -P cmake/ListSourceFiles.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cmake)
morvane_source_files("${MORVANE_SOURCE_DIR}" sources)
foreach(source IN LISTS sources)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${source}")
endforeach()
