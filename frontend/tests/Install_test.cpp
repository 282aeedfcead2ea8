// The installation of the CGI program: one program in P/cgi-bin under the login name and three links to it,
// each of which selects its own request kind.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/tests/FrontendTestSupport.h"
#include "testing/BuildInstall.h"

namespace {

// The installation of the frontend component into a new folder below /tmp; empty when it failed.
std::filesystem::path installFrontend() {
  char pattern[] = "/tmp/mviXXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::filesystem::path root(pattern);
  ProgramResult installed = installBuild({.prefix = root.string(), .component = "frontend"});
  if (installed.status == 0) return root;
  ADD_FAILURE() << installed.out;
  return {};
}

// What the dynamic loader would have to do for a program: its interpreter (empty for none) and the shared
// libraries it needs.
struct LoadNeeds {
  std::string interpreter;
  std::vector<std::string> libraries;
};

LoadNeeds loadNeedsOf(const std::string& bytes) {
  LoadNeeds needs;
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  std::memcpy(segments.data(), bytes.data() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));
  // Addresses of the dynamic section point into loaded segments; the file offset follows from them.
  auto offsetOf = [&](Elf64_Addr address) -> std::size_t {
    for (const Elf64_Phdr& segment : segments) {
      if (segment.p_type == PT_LOAD && address >= segment.p_vaddr &&
          address < segment.p_vaddr + segment.p_filesz)
        return segment.p_offset + (address - segment.p_vaddr);
    }
    return 0;
  };
  for (const Elf64_Phdr& segment : segments) {
    if (segment.p_type == PT_INTERP) needs.interpreter = bytes.substr(segment.p_offset, segment.p_filesz - 1);
    if (segment.p_type != PT_DYNAMIC) continue;
    std::vector<Elf64_Dyn> entries(segment.p_filesz / sizeof(Elf64_Dyn));
    std::memcpy(entries.data(), bytes.data() + segment.p_offset, entries.size() * sizeof(Elf64_Dyn));
    Elf64_Addr strings = 0;
    for (const Elf64_Dyn& entry : entries) {
      if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
    }
    for (const Elf64_Dyn& entry : entries) {
      if (entry.d_tag == DT_NEEDED)
        needs.libraries.emplace_back(bytes.c_str() + offsetOf(strings) + entry.d_un.d_val);
    }
  }
  return needs;
}

// A web server starts the program for each request: it must not load and link a shared C++ runtime (or any
// other shared library) each time.
TEST(InstallTest, TheInstalledProgramNeedsNoSharedLibraries) {
#ifndef MORVANE_STATIC_FRONTEND
  GTEST_SKIP() << "the sanitizers' build links the program with their shared runtime";
#endif
  const std::filesystem::path root = installFrontend();
  ASSERT_FALSE(root.empty());
  const std::string bytes = readWholeFile((root / "cgi-bin" / "zdb-login.exe").string());
  ASSERT_GT(bytes.size(), sizeof(Elf64_Ehdr));
  ASSERT_EQ(bytes.compare(0, 4, ELFMAG), 0);
  const LoadNeeds needs = loadNeedsOf(bytes);
  EXPECT_EQ(needs.interpreter, "");
  EXPECT_TRUE(needs.libraries.empty()) << needs.libraries.front();
  // Position-independent, so that the system still places it at a new address at every start.
  Elf64_Ehdr header;
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.e_type, ET_DYN);
  std::filesystem::remove_all(root);
}

// The test's own reading of the ELF, held against a program that does load shared libraries: this test.
TEST(InstallTest, TheReadingOfLoadNeedsFindsWhatADynamicProgramNeeds) {
  const LoadNeeds needs = loadNeedsOf(readWholeFile("/proc/self/exe"));
  EXPECT_NE(needs.interpreter.find("ld-linux"), std::string::npos) << needs.interpreter;
  bool libc = false;
  for (const std::string& library : needs.libraries) libc = libc || library.rfind("libc.so", 0) == 0;
  EXPECT_TRUE(libc);
}

TEST(InstallTest, OneProgramUnderFourNames) {
  const std::filesystem::path root = installFrontend();
  ASSERT_FALSE(root.empty());

  const std::filesystem::path cgiBin = root / "cgi-bin";
  const std::filesystem::path program = cgiBin / "zdb-login.exe";
  ASSERT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(program)));
  EXPECT_EQ(access(program.c_str(), X_OK), 0);
  for (const char* name : {"zdb-get.exe", "zdb-logout.exe", "zdb-io.exe"}) {
    ASSERT_TRUE(std::filesystem::is_symlink(cgiBin / name)) << name;
    // Relative, so that the installation can be moved as a whole.
    EXPECT_EQ(std::filesystem::read_symlink(cgiBin / name), "zdb-login.exe") << name;
  }

  // Without a product location the installation is found from the program's own folder.
  const std::vector<std::string> environment = {"MORVANE_REGISTRY=" + (root / "registry").string(),
                                                "REQUEST_METHOD=GET", "QUERY_STRING=WIT_do=w&WIT_fn=x"};
  ProgramRun logoutRun;
  logoutRun.command = {(cgiBin / "zdb-logout.exe").string()};
  logoutRun.environment = environment;
  ProgramResult logout = runProgram(logoutRun);
  EXPECT_EQ(maskDate(logout.out), expectedErrorPage(2004, "Already logged out."));
  std::filesystem::create_directory(root / "TEMP");
  ProgramRun ioRun = logoutRun;
  ioRun.command = {(cgiBin / "zdb-io.exe").string()};
  ProgramResult io = runProgram(ioRun);
  EXPECT_EQ(io.out, "Content-type: text/plain\r\nX-Content-Type-Options: nosniff\r\n\r\nfilename=x\n");
  EXPECT_EQ(readWholeFile((root / "TEMP" / "x").string()), "Content not set.");

  std::filesystem::remove_all(root);
}

}  // namespace
