// What FileInfo knows about paths, and the exception each failure to open a file stream gives.
#include "lib/FileInfo.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "lib/Exception.h"
#include "lib/FileInputStream.h"
#include "lib/FileOutputStream.h"
#include "lib/tests/StreamTestSupport.h"

namespace {

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

class FileInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = scratch_.file("file");
    folder_ = scratch_.file("folder");
    writeWholeFile(file_, "content\n");
    std::filesystem::create_directory(folder_);
  }

  TempDir scratch_;  // the files of the test
  std::string file_;
  std::string folder_;
};

TEST_F(FileInfoTest, ExistsAndIsDirectory) {
  struct Case {
    std::string path;
    bool isNull;
    bool exists;
    bool isDirectory;
  };
  const Case cases[] = {
      {"", true, false, false},
      {file_, false, true, false},
      {folder_, false, true, true},
      {folder_ + "/", false, true, true},
      {scratch_.file("missing"), false, false, false},
      {file_ + "/below", false, false, false},
  };
  for (const Case& c : cases) {
    FileInfo info(c.isNull ? nullptr : c.path.c_str());
    EXPECT_EQ(info.exists(), c.exists) << c.path;
    EXPECT_EQ(info.isDirectory(), c.isDirectory) << c.path;
    if (c.isNull) {
      EXPECT_EQ(info.path(), nullptr);
    }
  }
}

// The class name and message of what opening path as an input (or output) stream throws; "" when it opens.
std::pair<std::string, std::string> openFailure(const char* path, bool forWriting) {
  try {
    if (forWriting) {
      FileOutputStream stream(path);
    } else {
      FileInputStream stream(path);
    }
  } catch (const IOException& e) {
    return {e.name(), e.message() ? e.message() : "<none>"};
  }
  return {"", ""};
}

TEST_F(FileInfoTest, EachOpenFailureHasItsOwnException) {
  struct Case {
    std::string path;
    bool forWriting;
    const char* name;
    int error;
  };
  const Case cases[] = {
      {scratch_.file("missing"), false, "FileNotFoundException", ENOENT},
      {scratch_.file("no/such/folder"), true, "FileNotFoundException", ENOENT},
      {folder_, false, "NameIsDirectoryException", EISDIR},
      {folder_, true, "NameIsDirectoryException", EISDIR},
      {file_ + "/below", false, "IOException", ENOTDIR},
      {file_ + "/below", true, "IOException", ENOTDIR},
  };
  for (const Case& c : cases) {
    auto [name, message] = openFailure(c.path.c_str(), c.forWriting);
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(message, std::strerror(c.error)) << c.path;
  }
  auto [name, message] = openFailure(nullptr, false);
  EXPECT_EQ(name, "FileNotFoundException");
}

TEST_F(FileInfoTest, AFileTheUserMayNotReadIsPermissionDenied) {
  chmod(file_.c_str(), 0);
  // Root may read anything; a child that has given up root is an ordinary user.
  TestChild child([this] {
    if (geteuid() == 0) {
      chown(scratch_.path().c_str(), 0, 0);
      chmod(scratch_.path().c_str(), 0755);
      if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    }
    auto [name, message] = openFailure(file_.c_str(), false);
    if (name != "PermissionDeniedException") return 11;
    if (message != std::strerror(EACCES)) return 12;
    return openFailure(file_.c_str(), true).first == "PermissionDeniedException" ? 0 : 13;
  });
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(FileInfoTest, AFullDescriptorTableIsTooManyOpenFiles) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need free descriptors to check types";
  TestChild child([this] {
    // Room for nothing beyond what is open now.
    int highest = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      if (isOpenDescriptor(fd)) highest = fd;
    }
    rlimit limit{static_cast<rlim_t>(highest + 1), static_cast<rlim_t>(highest + 1)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    for (int fd = 0; fd <= highest; ++fd) {
      if (!isOpenDescriptor(fd)) dup2(0, fd);
    }
    auto [name, message] = openFailure(file_.c_str(), false);
    if (name != "TooManyOpenFilesException") return 11;
    return message == std::strerror(EMFILE) ? 0 : 12;
  });
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(FileInfoTest, AnOutputStreamReplacesWhatTheFileHeld) {
  {
    FileOutputStream out(file_.c_str());
    out.write("new");
  }
  EXPECT_EQ(readWholeFile(file_), "new");
  FileInputStream in(file_.c_str());
  EXPECT_STREQ(in.fileInfo().path(), file_.c_str());
  std::unique_ptr<String> line = in.readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "new");
}

// In a folder that other accounts write into as well, a name may have been planted as a link to a file
// elsewhere, or as a special file: a read takes only a regular file of the folder itself, and a write makes
// the file afresh instead of writing through what stands there.
TEST_F(FileInfoTest, FilesOfASharedFolderAreNeverReachedThroughWhatWasPlanted) {
  const std::string link = scratch_.file("link");
  const std::string fifo = scratch_.file("fifo");
  ASSERT_EQ(symlink(file_.c_str(), link.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {link, fifo, folder_}) {
    EXPECT_THROW(FileInputStream(path.c_str(), FileInfo::SharedFolder), IOException) << path;
  }
  FileInputStream regular(file_.c_str(), FileInfo::SharedFolder);
  EXPECT_STREQ(regular.readLine(1)->text(), "content");

  for (const std::string& path : {link, fifo}) {
    {
      FileOutputStream out(path.c_str(), FileInfo::SharedFolder);
      out.write("fresh");
    }
    EXPECT_EQ(readWholeFile(file_), "content\n") << path;
    struct stat status;
    ASSERT_EQ(lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
    EXPECT_EQ(status.st_mode & 0777, 0640u & ~currentUmask()) << path;
    EXPECT_EQ(readWholeFile(path), "fresh") << path;
  }
}

// A write that the file does not take whole (a full disk, a size limit) fails instead of leaving a file that
// looks complete.
TEST_F(FileInfoTest, AWriteThatDoesNotFitThrows) {
  TestChild child([this] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, 4};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    FileOutputStream out(scratch_.file("big").c_str(), FileInfo::SharedFolder);
    out.write("four");
    try {
      out.write("more");
    } catch (const IOException&) {
      return 0;
    }
    return 1;
  });
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
