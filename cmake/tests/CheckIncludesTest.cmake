# The include check against small trees made for each case: a rule kept, each kind of rule broken, and
# tables that cannot be read. Run by CTest:
#   cmake -DMORVANE_SOURCE_DIR=<top of the tree> -DSCRATCH=<folder for the trees> -P CheckIncludesTest.cmake
cmake_minimum_required(VERSION 3.25)

set(doc_head "# Layout\n\n## Folders\n\n| folder | holds | may use |\n|---|---|---|\n")
set(rows_of_base
  "| base/ | the ground | the C++ standard library |\n"
  "| base/os/ | the system layer | of base/ only String.h (the strings) |\n"
  "| face/include/ | the face of core/ | |\n"
  "| core/ | the core | face/include/, nothing else |\n"
  "| app/ | a program | base/, and of the core only face/include/ |\n"
  "| testing/ | the kit | the standard library |\n"
  "| whole/ | tests of the whole | everything |\n"
  "\n## Elsewhere\n\n| other/ | not a row of folders | base/ |\n")
string(CONCAT rows_of_base ${rows_of_base})

set(failures 0)
# check_case(NAME EXPECT pass|fail OUTPUT <text the check must print> ROWS <rows> FILES <path> <content> ...)
function(check_case name)
  cmake_parse_arguments(C "" "EXPECT;OUTPUT;ROWS" "FILES" ${ARGN})
  set(tree "${SCRATCH}/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(WRITE "${tree}/docs/architecture.md" "${doc_head}${C_ROWS}")
  # Every tree has the headers the cases include.
  set(files
    base/String.h "// a header\n"
    base/os/Pipe.h "#include \"base/String.h\"\n"
    face/include/face.h "/* the face */\n"
    core/Inner.h "#include \"face.h\"\n"
    testing/Kit.h "#include <string>\n"
    ${C_FILES})
  while(files)
    list(POP_FRONT files path content)
    file(WRITE "${tree}/${path}" "${content}")
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -DMORVANE_SOURCE_DIR=${tree}
                          -P ${MORVANE_SOURCE_DIR}/cmake/CheckIncludes.cmake
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(said "${out}${err}")
  if(C_EXPECT STREQUAL "pass" AND NOT code EQUAL 0)
    message(SEND_ERROR "${name}: the check failed on a tree that keeps the rules:\n${said}")
  elseif(C_EXPECT STREQUAL "fail" AND code EQUAL 0)
    message(SEND_ERROR "${name}: the check passed a tree that breaks the rules:\n${said}")
  endif()
  # CMake folds a long message over lines at a width that depends on the tree's path: compare the words.
  string(REGEX REPLACE "[ \t\n]+" " " said_flat "${said}")
  string(FIND "${said_flat}" "${C_OUTPUT}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${name}: the check did not say \"${C_OUTPUT}\":\n${said}")
  endif()
endfunction()

check_case(kept EXPECT pass ROWS "${rows_of_base}"
  OUTPUT "The includes of 10 files keep the folder rules"
  FILES app/main.cpp "#include <stdio.h>\n#include \"base/String.h\"\n#include \"face.h\"\n#include \"app/Local.h\"\n"
        app/Local.h "#include \"Sibling.h\"\n"
        app/Sibling.h "// beside\n"
        app/tests/main_test.cpp "#include \"testing/Kit.h\"\n#include \"app/tests/Support.h\"\n#include \"base/String.h\"\n"
        whole/all.cpp "#include \"core/Inner.h\"\n#include \"app/tests/main_test.cpp\"\n"
        build/ignored.cpp "#include \"core/Inner.h\"\n"
        .hidden/ignored.cpp "#include \"core/Inner.h\"\n")
check_case(internal_header EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "app/main.cpp: includes \"core/Inner.h\" of core/, which app/ may not use"
  FILES app/main.cpp "#include \"core/Inner.h\"\n")
check_case(angle_brackets_too EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "app/main.cpp: includes \"core/Inner.h\" of core/, which app/ may not use"
  FILES app/main.cpp "#  include <core/Inner.h>\n")
check_case(subfolder_with_its_own_row EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "app/main.cpp: includes \"base/os/Pipe.h\" of base/os/, which app/ may not use"
  FILES app/main.cpp "#include \"base/os/Pipe.h\"\n")
check_case(kit_outside_tests EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "app/main.cpp: includes \"testing/Kit.h\" of testing/, which app/ may not use"
  FILES app/main.cpp "#include \"testing/Kit.h\"\n")
check_case(kit_uses_the_code EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "testing/Run.h: includes \"base/String.h\" of base/, which testing/ may not use"
  FILES testing/Run.h "#include \"base/String.h\"\n")
check_case(tests_of_another_folder EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "app/tests/a_test.cpp: includes \"base/tests/Fixture.h\" of base/tests/, which app/tests/ may not use"
  FILES base/tests/Fixture.h "// a fixture\n" app/tests/a_test.cpp "#include \"base/tests/Fixture.h\"\n")
check_case(header_outside_the_narrowed_part EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "base/os/File.cpp: includes \"base/Config.h\", but of base/ base/os/ may use only String.h"
  FILES base/Config.h "// not of the ground\n" base/os/File.cpp "#include \"base/Config.h\"\n")
check_case(narrowed_for_its_tests_too EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "base/os/tests/File_test.cpp: includes \"base/Config.h\", but of base/ base/os/tests/ may use only String.h"
  FILES base/Config.h "// not of the ground\n" base/os/tests/File_test.cpp "#include \"base/Config.h\"\n")
check_case(narrowed_to_nothing EXPECT fail
  ROWS "| base/ | the ground | |\n| app/ | a program | of base/ only what it needs |\n"
  OUTPUT "the row of app/ narrows base/ to no header")
check_case(picture_names_a_folder_without_row EXPECT fail
  ROWS "${rows_of_base}\n## Who talks to whom\n\n```\n browser -> app/ -> gone/ (P/run/app.sock)\n```\n"
  OUTPUT "the picture of who talks to whom names gone/, which has no row")
check_case(picture_of_known_folders EXPECT pass
  ROWS "${rows_of_base}\n## Who talks to whom\n\n```\n browser -> app/ -> core/ (P/run/app.sock)\n```\n"
  OUTPUT "keep the folder rules")
check_case(folder_without_row EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "fuzz/target.cpp: its folder has no row in docs/architecture.md"
  FILES fuzz/target.cpp "#include \"base/String.h\"\n")
check_case(row_outside_the_table EXPECT fail ROWS "${rows_of_base}"
  OUTPUT "other/x.cpp: its folder has no row"
  FILES other/x.cpp "// code\n")
check_case(row_names_unknown_folder EXPECT fail
  ROWS "| base/ | the ground | |\n| app/ | a program | base/, bsae/ |\n"
  OUTPUT "the row of app/ names bsae/, which has no row")
check_case(no_table EXPECT fail ROWS "no table here\n"
  OUTPUT "has no table of folders under \"## Folders\"")
