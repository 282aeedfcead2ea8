// mvconvenv: writes an environment file of the older format, which lacks a protocol version, on standard
// output in the current format.
//
//   mvconvenv FileName
#include <cstdio>
#include <cstring>

#include "lib/Config.h"
#include "tools/envimport/EnvironmentImporter.h"

namespace {

// The longest argument taken, as the tools have always held them.
constexpr std::size_t kArgumentSize = 260;

int usage() {
  std::fputs("Usage: mvconvenv.exe FileName\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  if (std::strlen(argv[1]) >= kArgumentSize) {
    std::fprintf(stderr, "Argument too long (at most %zu characters): %s\n", kArgumentSize - 1, argv[1]);
    return usage();
  }
  importEnvironment(nullptr, argv[1], nullptr, Config::ApplicationKind);
  return 0;
}
