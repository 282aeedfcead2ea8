// mvconvenv: writes an environment file of the older format, which lacks a protocol version, on standard
// output in the current format.
//
//   mvconvenv FileName
#include <cstdio>

#include "lib/Config.h"
#include "tools/envimport/EnvironmentImporter.h"

namespace {

int usage() {
  std::fputs("Usage: mvconvenv.exe FileName\n", stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  if (!importArgumentFits(argv[1])) return usage();
  importEnvironment(nullptr, argv[1], nullptr, Config::ApplicationKind);
  return 0;
}
