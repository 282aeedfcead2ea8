# The folder rules: which folders each folder may use, read from the table under "## Folders" in
# docs/architecture.md, so that the page, the build and the include check (cmake/CheckIncludes.cmake) hold
# the same rules.
#
# A row is "| folder/ | what it holds | what it may use |". In the last cell every path ending in "/" names a
# folder that has a row of its own (or the tests of one, FOLDER/tests/), and the word "everything" allows the
# whole tree; the rest of the cell is prose for the reader, so a folder it does not allow is not written
# there with its "/". A clause "of F/ only A.h, B.h and C.h" narrows F/ to those headers (every name ending in
# ".h" from "only" up to the next such clause or the end of the cell): the folder may use F/, but of it only
# them. A folder always uses itself; FOLDER/tests/ may use
# what FOLDER/ may use, FOLDER/ itself and testing/. A folder named include/ is put on the include path as
# itself (its headers are included by their bare names); every other folder is included by its path from
# the top of the tree ("lib/String.h").

# Reads the rows of doc into MORVANE_RULE_FOLDERS (the folders, each ending in "/") and, for each folder F,
# MORVANE_RULE_USES_<F> (the folders it may use, or "everything") and, for each folder U that F uses only in
# part, MORVANE_RULE_ONLY_<F>_<U> (the headers of U it may include), in the caller's scope. Stops with an
# error that names the row when a row names a folder that has none, or narrows a folder to no header.
function(morvane_read_folder_rules doc)
  # The page is prose: what a CMake list would take for separators or brackets is blanked before it is split
  # into lines, and none of them is part of a folder's name.
  file(READ "${doc}" text)
  string(REGEX REPLACE "[][;]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(in_table FALSE)
  set(folders)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      if(line STREQUAL "## Folders")
        set(in_table TRUE)
      else()
        set(in_table FALSE)
      endif()
      continue()
    endif()
    if(NOT in_table OR NOT line MATCHES "^\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|[ ]*$")
      continue()
    endif()
    string(STRIP "${CMAKE_MATCH_1}" folder)
    set(uses_cell "${CMAKE_MATCH_3}")
    if(NOT folder MATCHES "^[a-z][a-z0-9_-]*/([a-z0-9_-]+/)*$")
      continue()  # the header and the separator line
    endif()
    list(APPEND folders "${folder}")
    if(uses_cell MATCHES "(^|[^a-z])everything([^a-z]|$)")
      set(uses everything)
    else()
      string(REGEX MATCHALL "[a-z][a-z0-9_-]*/([a-z0-9_-]+/)*" uses "${uses_cell}")
    endif()
    set(uses_${folder} "${uses}")
    set(narrowed_${folder})
    string(REGEX MATCHALL "of [a-z][a-z0-9_-]*/([a-z0-9_-]+/)* only(([^o]|o[^f]|of[^ ])*)" clauses "${uses_cell}")
    foreach(clause IN LISTS clauses)
      string(REGEX MATCH "^of ([^ ]+) only(.*)$" _ "${clause}")
      set(narrowed "${CMAKE_MATCH_1}")
      string(REGEX MATCHALL "[A-Za-z0-9_]+\\.h" headers "${CMAKE_MATCH_2}")
      if(NOT headers)
        message(FATAL_ERROR "${doc}: the row of ${folder} narrows ${narrowed} to no header (name them, as A.h)")
      endif()
      list(APPEND narrowed_${folder} "${narrowed}")
      set(only_${folder}_${narrowed} "${headers}")
    endforeach()
  endforeach()
  if(NOT folders)
    message(FATAL_ERROR "${doc} has no table of folders under \"## Folders\"")
  endif()
  foreach(folder IN LISTS folders)
    foreach(used IN LISTS uses_${folder})
      if(used STREQUAL "everything")
        continue()
      endif()
      string(REGEX REPLACE "tests/$" "" owner "${used}")
      if(NOT used IN_LIST folders AND NOT (used MATCHES "tests/$" AND owner IN_LIST folders))
        message(FATAL_ERROR "${doc}: the row of ${folder} names ${used}, which has no row")
      endif()
    endforeach()
    set(MORVANE_RULE_USES_${folder} "${uses_${folder}}" PARENT_SCOPE)
    foreach(narrowed IN LISTS narrowed_${folder})
      set(MORVANE_RULE_ONLY_${folder}_${narrowed} "${only_${folder}_${narrowed}}" PARENT_SCOPE)
    endforeach()
  endforeach()
  set(MORVANE_RULE_FOLDERS "${folders}" PARENT_SCOPE)
endfunction()

# The folder that path (relative to the top of the tree, ending in "/") belongs to: the longest row folder
# it lies in, or FOLDER/tests/ for the tests of a row folder (in any tests/ below it, as in
# tools/mvreg/tests/); empty when it lies in none. Needs the rules read.
function(morvane_folder_of path result)
  set(best "")
  foreach(folder IN LISTS MORVANE_RULE_FOLDERS)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    string(SUBSTRING "${path}" 0 ${length} head)
    if(head STREQUAL folder AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  if(best AND path MATCHES "^${best}(.*/)?tests/")
    set(best "${best}tests/")
  endif()
  set(${result} "${best}" PARENT_SCOPE)
endfunction()

# What folder (a row folder or FOLDER/tests/) may use, itself included, or "everything".
function(morvane_folder_uses folder result)
  if(folder MATCHES "^(.*/)tests/$" AND CMAKE_MATCH_1 IN_LIST MORVANE_RULE_FOLDERS)
    set(owner "${CMAKE_MATCH_1}")
    set(uses ${MORVANE_RULE_USES_${owner}} "${owner}" "${folder}" testing/)
  else()
    set(uses ${MORVANE_RULE_USES_${folder}} "${folder}")
  endif()
  if("everything" IN_LIST uses)
    set(uses everything)
  endif()
  list(REMOVE_DUPLICATES uses)
  set(${result} "${uses}" PARENT_SCOPE)
endfunction()

# The headers of used that folder (a row folder or FOLDER/tests/) may include, or empty when it may include
# all of them. The tests of a folder are narrowed as the folder is. Needs the rules read.
function(morvane_folder_only folder used result)
  if(folder MATCHES "^(.*/)tests/$" AND CMAKE_MATCH_1 IN_LIST MORVANE_RULE_FOLDERS)
    set(folder "${CMAKE_MATCH_1}")
  endif()
  set(${result} "${MORVANE_RULE_ONLY_${folder}_${used}}" PARENT_SCOPE)
endfunction()
