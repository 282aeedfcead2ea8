// mvuninstall: stops the service "morvane" and removes it from systemd, for the package's removal script and
// for administrators. It loads the uninstall library from its own installation (P/lib/libuninstsvc.so beside
// P/sbin/mvuninstall), never from a search path, and calls its two functions. Exit status 0 when the service
// is gone (or there was none), 1 when it could not be removed, 2 when the library cannot be used.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tools/uninstsvc/uninstsvc.h"

namespace {

// P/lib/libuninstsvc.so for the program P/sbin/mvuninstall; empty when the program's path is unknown.
std::string libraryPath() {
  char program[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", program, sizeof program - 1);
  if (size <= 0) return "";
  std::string path(program, static_cast<std::size_t>(size));
  for (int level = 0; level < 2; ++level) path.erase(path.find_last_of('/'));
  return path + "/lib/libuninstsvc.so";
}

constexpr char kUsage[] =
    "Usage: mvuninstall [--help | --version]\n"
    "Stops the systemd service \"morvane\" and removes it from systemd, through the uninstall library\n"
    "P/lib/libuninstsvc.so of this installation. Exit status 0 when the service is gone, 1 when it could "
    "not\n"
    "be removed, 2 when the library cannot be used.\n";

// The answer every installed program gives to --help, --version and an unknown option, in the form of
// lib/ProgramOptions (which this folder, standing alone without the foundation library, does not use); -1 to
// go on and uninstall.
int answerOptions(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("mvuninstall (Morvane) %s\n", MORVANE_VERSION);
      return 0;
    }
    if (argv[i][0] == '-') {
      std::fprintf(stderr, "mvuninstall: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  return -1;
}

int cannotUse(const std::string& library, const char* why) {
  std::fprintf(stderr, "mvuninstall: cannot use %s: %s\n", library.c_str(), why != nullptr ? why : "");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (int status = answerOptions(argc, argv); status >= 0) return status;
  const std::string library = libraryPath();
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return cannotUse(library, dlerror());
  auto initialize = reinterpret_cast<UninstFunction>(dlsym(handle, "UninstInitialize"));
  auto uninitialize = reinterpret_cast<UninstFunction>(dlsym(handle, "UninstUnInitialize"));
  if (initialize == nullptr || uninitialize == nullptr) {
    int status = cannotUse(library, dlerror());
    dlclose(handle);
    return status;
  }
  const int result = initialize(0, 0, 0);
  uninitialize(0, 0, 0);
  std::fflush(stdout);
  dlclose(handle);
  return result == 0 ? 0 : 1;
}
