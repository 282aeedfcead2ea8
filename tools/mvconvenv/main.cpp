// mvconvenv: writes an environment file of the older format, which lacks a protocol version, on standard
// output in the current format.
//
//   mvconvenv FileName
#include <cstdio>

#include "lib/Config.h"
#include "lib/ProgramOptions.h"
#include "tools/envimport/EnvironmentImporter.h"

namespace {

// A file whose name begins with "-" is given as "./-name".
constexpr char kUsage[] = "Usage: mvconvenv FileName\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = ProgramOptions("mvconvenv", kUsage).answer(argc, argv); status != ProgramOptions::kGoOn)
    return status;
  if (argc != 2) return usage();
  if (!importArgumentFits(argv[1])) return usage();
  importEnvironment(nullptr, argv[1], nullptr, Config::ApplicationKind);
  return 0;
}
