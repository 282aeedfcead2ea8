// A registry of its own for a test: a fresh folder below /tmp named in MORVANE_REGISTRY while the object
// lives, removed with everything in it afterwards.
#ifndef MORVANE_LIB_TESTS_REGISTRYTESTROOT_H_
#define MORVANE_LIB_TESTS_REGISTRYTESTROOT_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

class RegistryTestRoot {
 public:
  RegistryTestRoot() {
    char folder[] = "/tmp/mvreg-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = folder;
    setenv("MORVANE_REGISTRY", root_.c_str(), 1);
  }
  ~RegistryTestRoot() {
    unsetenv("MORVANE_REGISTRY");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  RegistryTestRoot(const RegistryTestRoot&) = delete;
  RegistryTestRoot& operator=(const RegistryTestRoot&) = delete;

  const std::string& root() const { return root_; }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

 private:
  std::string root_;
};

#endif  // MORVANE_LIB_TESTS_REGISTRYTESTROOT_H_
