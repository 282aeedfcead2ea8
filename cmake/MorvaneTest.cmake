# morvane_add_test(NAME SOURCES... LIBS... [LABELS...] [SLOW filter]): one GoogleTest program registered with
# CTest, linked with the test kit (testing/).
# Tests that start processes find the build tree through MORVANE_BUILD_DIR and the source tree through
# MORVANE_SOURCE_DIR.
# A program without LABELS is of the fast tier, the label "unit" (ctest -L unit runs in seconds). SLOW names, as
# a --gtest_filter pattern, its tests that must wait out a limit the product counts in minutes: they are
# labelled "slow" instead.
function(morvane_add_test name)
  cmake_parse_arguments(T "" "SLOW" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} mvtesting GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES MORVANE_TEST TRUE)
  target_compile_definitions(${name} PRIVATE
    MORVANE_BUILD_DIR="${PROJECT_BINARY_DIR}" MORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS "${T_LABELS}")
  elseif(T_SLOW)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "-${T_SLOW}"
      PROPERTIES LABELS unit)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES TEST_FILTER "${T_SLOW}"
      PROPERTIES LABELS slow)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS unit)
  endif()
endfunction()
