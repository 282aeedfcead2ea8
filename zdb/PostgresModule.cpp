// Finding and loading the PostgreSQL backend's module.
#include "zdb/PostgresModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "zdb/Error.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Hands out the PostgreSQL backend's function table, loading the shared library behind it on first
// use. postgresBackend takes a mutex and calls load, which derives the path from the running
// program, opens the library and calls its entry point. The handle and the table are kept only
// after every step has succeeded, so a failed call leaves nothing behind that blocks another try.
constexpr char kModuleName[] = "libmvzdbpg.so";

// The module stays mapped to the end of the process (RTLD_NODELETE): connections and their deleters live in
// it, and some may outlive every handle, as static objects do. Closing the handle is then only bookkeeping.
class ModuleHandle {
 public:
  explicit ModuleHandle(void* handle) : handle_(handle) {}
  ~ModuleHandle() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;
  void* get() const { return handle_; }

 private:
  void* handle_;
};

std::string loaderError() {
  // dlerror clears the message it returns, so it is called once and the result kept for the test.
  const char* text = dlerror();
  return text != nullptr ? text : "no reason given";
}

const PostgresBackend* load(std::unique_ptr<ModuleHandle>& module) {
  const std::string path = postgresModulePath();
  if (path.empty()) {
    throw Error(ZDB_E_CONFIG,
                std::string("The PostgreSQL backend cannot be found: the running program's path "
                            "cannot be read (") +
                    std::strerror(errno) + ").");
  }
  auto refuse = [&path](const std::string& why) {
    return Error(ZDB_E_CONFIG, "The PostgreSQL backend cannot be loaded from " + path + ": " + why + ".");
  };
  auto handle = std::make_unique<ModuleHandle>(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  if (handle->get() == nullptr) throw refuse(loaderError());
  using Entry = decltype(&mvzdb_postgres_backend_3);
  auto entry = reinterpret_cast<Entry>(dlsym(handle->get(), kPostgresEntry));
  if (entry == nullptr) throw refuse(loaderError());
  const PostgresBackend* backend = entry();
  if (backend == nullptr) throw refuse("the module offers no backend");
  module = std::move(handle);
  return backend;
}

// The path a test chose, guarded: the module may be looked for from several threads at once.
std::mutex& chosenPathMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string& chosenPath() {
  static std::string path;
  return path;
}

}  // namespace

void usePostgresModuleFrom(const std::string& path) {
  std::lock_guard<std::mutex> lock(chosenPathMutex());
  chosenPath() = path;
}

std::string postgresModulePath() {
  {
    std::lock_guard<std::mutex> lock(chosenPathMutex());
    if (!chosenPath().empty()) return chosenPath();
  }
  char program[PATH_MAX];
  ssize_t size = readlink("/proc/self/exe", program, sizeof program - 1);
  if (size <= 0) return std::string();
  std::string path(program, static_cast<size_t>(size));
  for (int level = 0; level < 2; ++level) {
    size_t slash = path.find_last_of('/');
    path.erase(slash == std::string::npos || slash == 0 ? 0 : slash);
  }
  return path + "/lib/" + kModuleName;
}

const PostgresBackend& postgresBackend() {
  static std::mutex mutex;
  static std::unique_ptr<ModuleHandle> module;
  static const PostgresBackend* backend = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (backend == nullptr) backend = load(module);
  return *backend;
}

}  // namespace zdb
