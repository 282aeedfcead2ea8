// mvuninstall: stops the service "morvane" and removes it from systemd, for the package's removal script and
// for administrators. It loads the uninstall library from its own installation (P/lib/libuninstsvc.so beside
// P/sbin/mvuninstall), never from a search path, and calls its two functions. Exit status 0 when the service
// is gone (or there was none), 1 when it could not be removed, 2 when the library cannot be used.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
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

int cannotUse(const std::string& library, const char* why) {
  std::fprintf(stderr, "mvuninstall: cannot use %s: %s\n", library.c_str(), why != nullptr ? why : "");
  return 2;
}

}  // namespace

int main() {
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
