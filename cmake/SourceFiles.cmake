# The C and C++ files of the tree that its checks look at (.c, .cc, .cpp, .h, .hpp, .inc), relative to the top,
# in order: every one except those in the build trees (top folders whose name starts with "build"), in folders
# whose name starts with "." and in node_modules.
function(morvane_source_files top result)
  file(GLOB_RECURSE sources RELATIVE "${top}"
    "${top}/*.c" "${top}/*.cc" "${top}/*.cpp" "${top}/*.h" "${top}/*.hpp" "${top}/*.inc")
  list(SORT sources)
  list(FILTER sources EXCLUDE REGEX "^build[^/]*/|(^|/)(\\.[^/]*|node_modules)/")
  set(${result} "${sources}" PARENT_SCOPE)
endfunction()
