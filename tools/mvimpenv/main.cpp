// mvimpenv: stores an environment file in the registry.
//
//   mvimpenv -f FileName -r RegistryName [-y | -n]
//
// The name "public" or "default" (in any case) stores the public or the default environment, which are the
// only environments the servers read under those names; every other name stores an application environment.
#include <cstdio>
#include <cstring>

#include "lib/Config.h"
#include "lib/ProgramOptions.h"
#include "tools/envimport/EnvironmentImporter.h"

namespace {

constexpr char kUsage[] =
    "Usage: mvimpenv -f FileName -r RegistryName [-yn] \n"
    "-f refers to file being imported\n"
    "-r refers to the name of the registry entry\n"
    "-y/-n are optional\n"
    "-y overwrites an existing registry entry\n"
    "-n do not overwrite an existing registry entry (default)\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ProgramOptions options("mvimpenv", kUsage);
  options.accept("-f", ProgramOptions::TakesValue).accept("-r", ProgramOptions::TakesValue);
  options.accept("-y").accept("-n");
  if (int status = options.answer(argc, argv); status != ProgramOptions::kGoOn) return status;
  if (argc != 5 && argc != 6) return usage();

  const char* file = nullptr;
  const char* name = nullptr;
  bool overwrite = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
      file = argv[++i];
    } else if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      name = argv[++i];
    } else if (std::strcmp(argv[i], "-y") == 0) {
      overwrite = true;
    } else if (std::strcmp(argv[i], "-n") == 0) {
      overwrite = false;
    }
  }
  if (file == nullptr || name == nullptr) return usage();
  if (!importArgumentFits(file) || !importArgumentFits(name)) return usage();

  int kind = Config::kindOf(name);
  if (kind == Config::PublicKind) name = "public";
  if (kind == Config::DefaultKind) name = "default";
  importEnvironment(nullptr, file, name, kind, overwrite);
  return 0;
}
