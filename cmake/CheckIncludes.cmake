# The include check: fails when a file of the tree includes a header of a folder that its folder's row of
# docs/architecture.md does not allow (a folder, or a header of a folder that the row narrows to some of its
# headers), or lies in a folder that has no row.
#
#   cmake -DMORVANE_SOURCE_DIR=<top of the tree> -P cmake/CheckIncludes.cmake
#
# The rules are the table under "## Folders" in docs/architecture.md, read by cmake/FolderRules.cmake (which
# says how a row reads); the build gives each target the include path of the same rows. To add a folder,
# add its row there: "| newfolder/ | what it holds | lib/, testing/ |" names in the last cell every folder
# that newfolder/ may use, each with its "/". Nothing here needs to change.
#
# Every C and C++ file of cmake/SourceFiles.cmake is checked. An include is resolved as the compiler would:
# beside the including file, then from the top of the tree, then in the include/ folders that have a row;
# what is not found in the tree is a system header and is not checked.
cmake_minimum_required(VERSION 3.25)
if(NOT MORVANE_SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DMORVANE_SOURCE_DIR=<top of the tree> -P CheckIncludes.cmake")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/FolderRules.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SourceFiles.cmake)
morvane_read_folder_rules("${MORVANE_SOURCE_DIR}/docs/architecture.md")

set(include_roots)
foreach(folder IN LISTS MORVANE_RULE_FOLDERS)
  if(folder MATCHES "(^|/)include/$")
    list(APPEND include_roots "${folder}")
  endif()
endforeach()

# The file, relative to the top, that an include of name from the file in folder dir (relative, ending in
# "/") reads; empty when it is not in the tree.
function(resolve_include dir name result)
  foreach(base IN ITEMS "${dir}" "" ${include_roots})
    set(candidate "${base}${name}")
    if(EXISTS "${MORVANE_SOURCE_DIR}/${candidate}" AND NOT IS_DIRECTORY "${MORVANE_SOURCE_DIR}/${candidate}")
      cmake_path(NORMAL_PATH candidate)
      set(${result} "${candidate}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${result} "" PARENT_SCOPE)
endfunction()

morvane_source_files("${MORVANE_SOURCE_DIR}" sources)
set(faults)
set(checked 0)
foreach(source IN LISTS sources)
  math(EXPR checked "${checked} + 1")
  get_filename_component(dir "${source}" DIRECTORY)
  if(dir)
    string(APPEND dir "/")
  endif()
  morvane_folder_of("${dir}" folder)
  if(NOT folder)
    list(APPEND faults "${source}: its folder has no row in docs/architecture.md")
    continue()
  endif()
  morvane_folder_uses("${folder}" uses)
  file(STRINGS "${MORVANE_SOURCE_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "include[ \t]*[<\"]([^>\"]+)[>\"]")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    resolve_include("${dir}" "${name}" included)
    if(NOT included OR "everything" IN_LIST uses)
      continue()
    endif()
    get_filename_component(included_dir "${included}" DIRECTORY)
    morvane_folder_of("${included_dir}/" included_folder)
    if(NOT included_folder IN_LIST uses)
      if(NOT included_folder)
        set(included_folder "a folder without a row")
      endif()
      list(APPEND faults "${source}: includes \"${name}\" of ${included_folder}, which ${folder} may not use")
      continue()
    endif()
    morvane_folder_only("${folder}" "${included_folder}" only)
    string(LENGTH "${included_folder}" folder_length)
    string(SUBSTRING "${included}" ${folder_length} -1 header)
    if(only AND NOT header IN_LIST only)
      list(JOIN only ", " allowed)
      list(APPEND faults
        "${source}: includes \"${name}\", but of ${included_folder} ${folder} may use only ${allowed}")
    endif()
  endforeach()
endforeach()

# The picture of who talks to whom names folders by their path: each must have a row.
file(READ "${MORVANE_SOURCE_DIR}/docs/architecture.md" page)
string(FIND "${page}" "## Who talks to whom" picture_at)
if(picture_at GREATER -1)
  string(SUBSTRING "${page}" ${picture_at} -1 picture)
  string(FIND "${picture}" "```" fence_at)
  string(SUBSTRING "${picture}" ${fence_at} -1 picture)
  string(SUBSTRING "${picture}" 3 -1 picture)
  string(FIND "${picture}" "```" fence_end)
  string(SUBSTRING "${picture}" 0 ${fence_end} picture)
  string(REGEX MATCHALL "(^|[ (\n])[a-z][a-z0-9_-]*/([a-z0-9_-]+/)*" named "${picture}")
  foreach(folder IN LISTS named)
    string(REGEX REPLACE "^[ (\n]" "" folder "${folder}")
    if(NOT folder IN_LIST MORVANE_RULE_FOLDERS)
      list(APPEND faults "docs/architecture.md: the picture of who talks to whom names ${folder}, which has no row")
    endif()
  endforeach()
endif()

if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n" report)
  # Plain messages are not rewrapped: each fault stays on its line.
  message("${report}")
  message(FATAL_ERROR "${count} places break the folder rules of docs/architecture.md")
endif()
message(STATUS "The includes of ${checked} files keep the folder rules of docs/architecture.md")
