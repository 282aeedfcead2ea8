# morvane_add_test(NAME SOURCES... LIBS...): one GoogleTest program registered with CTest, linked with the
# test kit (testing/).
# Tests that start processes find the build tree through MORVANE_BUILD_DIR and the source tree through
# MORVANE_SOURCE_DIR.
function(morvane_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} mvtesting GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES MORVANE_TEST TRUE)
  target_compile_definitions(${name} PRIVATE
    MORVANE_BUILD_DIR="${PROJECT_BINARY_DIR}" MORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES LABELS "${T_LABELS}")
endfunction()
