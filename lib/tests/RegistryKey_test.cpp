// RegistryKey as the servers and front ends build it: single values, the first-word reading of loadInto, its
// stops and their lines on standard output, subkeys and deletion, on a registry of the test's own.
#include "lib/RegistryKey.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/Config.h"
#include "lib/platform/Registry.h"
#include "lib/tests/RegistryEntries.h"
#include "testing/RegistryTestRoot.h"

namespace {

// Runs RegistryKey against a registry in a temporary folder that the fixture holds. Text goes in
// through RegistryKey itself; the tests drop to RegistryHandle to store a REG_DWORD, to read back
// type and size, or to find the key's directory and tamper with its files. loadInto reports by
// printing, so its tests capture standard output around the call, then compare the list through
// drain, which also deletes the values it reads.
void setDword(const char* path, const char* name, std::uint32_t number) {
  std::unique_ptr<RegistryHandle> key;
  ASSERT_EQ(RegistryHandle::create(path, &key), ERROR_SUCCESS);
  ASSERT_EQ(key->setValue(name, REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
}

class RegistryKeyTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so keys stored by one test are gone when
  // the next one starts.
  RegistryTestRoot registry_;
};

TEST_F(RegistryKeyTest, PathsJoinWithBackslashes) {
  RegistryKey product("Software\\Tessaro");
  RegistryKey child(product, "Morvane");
  EXPECT_STREQ(child.path().text(), "Software\\Tessaro\\Morvane");
  // An empty parent adds no leading backslash. With one, the path would begin with an empty
  // segment, and the layer refuses to create such a key.
  EXPECT_STREQ(RegistryKey(RegistryKey(""), "Software").path().text(), "Software");
  EXPECT_STREQ(RegistryKey(nullptr).path().text(), "");
}

TEST_F(RegistryKeyTest, SetValueCreatesTheKeyAndGetValueReadsIt) {
  RegistryKey key("Software\\Tessaro\\Morvane\\1.2");
  // Constructing a RegistryKey only holds a path. The key comes into being with the first
  // setValue, so both reads before it find nothing.
  EXPECT_FALSE(key.exists());
  EXPECT_EQ(key.getValue("LOCATION"), nullptr);
  ASSERT_EQ(key.setValue("LOCATION", "/opt/my morvane"), 0);
  EXPECT_TRUE(key.exists());
  EXPECT_TRUE(RegistryKey("software\\TESSARO\\morvane\\1.2").exists());
  auto location = key.getValue("location");
  ASSERT_NE(location, nullptr);
  EXPECT_STREQ(location->text(), "/opt/my morvane");  // whole, blanks and all
  // Stored as REG_SZ of strlen + 1 bytes.
  std::unique_ptr<RegistryHandle> handle;
  ASSERT_EQ(RegistryHandle::open(key.path().text(), &handle), ERROR_SUCCESS);
  int type = 0;
  std::size_t size = 0;
  // A null data buffer asks for type and size only, so nothing has to be allocated to check them.
  ASSERT_EQ(handle->queryValue("LOCATION", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, std::strlen("/opt/my morvane") + 1);
}

TEST_F(RegistryKeyTest, GetValueIsNullForMissingEmptyAndNonText) {
  RegistryKey key("K");
  ASSERT_EQ(key.setValue("empty", ""), 0);
  setDword("K", "number", 7);
  // Null stands for four cases a caller cannot tell apart from the result: no such value, empty
  // text, a value of another type, and no such key.
  EXPECT_EQ(key.getValue("missing"), nullptr);
  EXPECT_EQ(key.getValue("empty"), nullptr);
  EXPECT_EQ(key.getValue("number"), nullptr);
  EXPECT_EQ(RegistryKey("Nowhere").getValue("x"), nullptr);
}

TEST_F(RegistryKeyTest, SetValueReportsFailures) {
  EXPECT_EQ(RegistryKey("K").setValue("name", nullptr), ERROR_INVALID_PARAMETER);
  // The literal is a, two backslashes, b: the empty segment between them makes the path invalid.
  EXPECT_EQ(RegistryKey("a\\\\b").setValue("name", "x"), ERROR_INVALID_PARAMETER);
  // A key that cannot be stored into reports it instead of success.
  RegistryKey key("K");
  ASSERT_EQ(key.setValue("first", "1"), 0);
  std::unique_ptr<RegistryHandle> handle;
  ASSERT_EQ(RegistryHandle::open("K", &handle), ERROR_SUCCESS);
  // A directory of that name cannot be opened for writing, not even by root, whom permission bits
  // would not stop. The failure is therefore the same under either account.
  ASSERT_EQ(mkdir((handle->directory() + "/.values.new").c_str(), 0700), 0);  // where the next file goes
  EXPECT_NE(key.setValue("second", "2"), 0);
  EXPECT_EQ(key.getValue("second"), nullptr);
}

TEST_F(RegistryKeyTest, ServersKeepTheFirstWordAndSkipBlankValues) {
  RegistryKey key("Env");
  // Leading blanks are skipped and the word ends at the next blank, tab or newline, so "
  // /index.html  " becomes "/index.html". Values without a word leave no entry: seven values go
  // in, five come out, in the order they were stored.
  const std::vector<std::pair<const char*, const char*>> values = {
      {"dbname", "sales db"}, {"homepage", "  /index.html  "}, {"blank", " \t\n "}, {"empty", ""},
      {"tabbed", "one\ttwo"}, {"lines", "first\nsecond"},      {"plain", "word"},
  };
  for (const auto& [name, text] : values) ASSERT_EQ(key.setValue(name, text), 0);
  PropertyList<String> list;
  list.setCaseMode(PropertyList<String>::IgnoreCase);
  testing::internal::CaptureStdout();
  key.loadInto(list);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(drain(list), (std::vector<std::string>{"dbname=sales", "homepage=/index.html", "tabbed=one",
                                                   "lines=first", "plain=word"}));
}

TEST_F(RegistryKeyTest, LoadIntoStopsAtAValueThatIsNotText) {
  RegistryKey key("Env");
  ASSERT_EQ(key.setValue("before", "1"), 0);
  setDword("Env", "number", 42);
  ASSERT_EQ(key.setValue("after", "2"), 0);
  PropertyList<String> list;
  testing::internal::CaptureStdout();
  key.loadInto(list);
  // Indexes count from 0 in storing order, so "number" is at 1, and type 4 is REG_DWORD. "after"
  // is text but lies behind the stop, so it is not loaded.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RegEnumValue returned type 4 at index 1\n");
  EXPECT_EQ(drain(list), std::vector<std::string>{"before=1"});
}

// In a connection server standard output is the client's connection: the line comes after what the program
// wrote before it, and a client that has gone costs the process nothing (no SIGPIPE).
TEST_F(RegistryKeyTest, LoadIntoLinesFollowEarlierOutputAndSurviveAClientThatHasGone) {
  RegistryKey key("Env");
  ASSERT_EQ(key.setValue("before", "1"), 0);
  setDword("Env", "number", 42);
  PropertyList<String> list;
  testing::internal::CaptureStdout();
  // No flush follows, so this text is still in the stdio buffer when loadInto prints. A line
  // written straight to the descriptor would overtake it.
  std::printf("220 still buffered\r\n");
  key.loadInto(list);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "220 still buffered\r\nRegEnumValue returned type 4 at index 1\n");
  // Called only to delete the loaded values; the entries themselves do not matter here.
  drain(list);

  int connection[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection), 0);
  close(connection[0]);  // the client has gone
  // Text still buffered at the fork would be copied into the child and could come out a second
  // time there.
  std::fflush(stdout);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGPIPE ends the process. Setting it here means that the child
    // survives through loadInto's own doing, not through an ignored signal inherited from the test
    // runner.
    signal(SIGPIPE, SIG_DFL);
    dup2(connection[1], STDOUT_FILENO);
    PropertyList<String> loaded;
    key.loadInto(loaded);
    // _exit skips the exit handlers and stdio flushing that belong to the parent's test run.
    _exit(0);
  }
  close(connection[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so WIFEXITED is checked first, and the message
  // names the signal in that case.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "exit status");
}

// Names and data that do not fit loadInto's 2048-byte buffers end the enumeration with ERROR_MORE_DATA.
TEST_F(RegistryKeyTest, LoadIntoEndsAtAValueLongerThanItsBuffers) {
  struct Case {
    std::string name, data;
    bool fits;
  };
  // Each buffer must also hold the terminating NUL: 2047 characters make 2048 bytes and just fit,
  // while 2048 characters need 2049. Name and data are each tried on both sides of that limit.
  const std::vector<Case> cases = {
      {std::string(2047, 'n'), "x", true},
      {std::string(2048, 'n'), "x", false},
      {"data", std::string(2047, 'd'), true},
      {"data", std::string(2048, 'd'), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Each case gets its own key, "Long0" to "Long3", so that the long value is at index 1 every
    // time.
    RegistryKey key(("Long" + std::to_string(i)).c_str());
    ASSERT_EQ(key.setValue("first", "1"), 0);
    ASSERT_EQ(key.setValue(c.name.c_str(), c.data.c_str()), 0);
    // Stored behind the long value to show whether the enumeration went on past it.
    ASSERT_EQ(key.setValue("last", "3"), 0);
    PropertyList<String> list;
    testing::internal::CaptureStdout();
    key.loadInto(list);
    std::string output = testing::internal::GetCapturedStdout();
    std::vector<std::string> loaded = drain(list);
    if (c.fits) {
      EXPECT_EQ(output, "");
      EXPECT_EQ(loaded, (std::vector<std::string>{"first=1", c.name + "=" + c.data, "last=3"}));
    } else {
      EXPECT_EQ(output, "RegEnumValue returned 234 at index 1\n");
      EXPECT_EQ(loaded, std::vector<std::string>{"first=1"});
    }
  }
}

TEST_F(RegistryKeyTest, LoadIntoReportsADamagedKeyAndLoadsNothing) {
  RegistryKey key("Env");
  ASSERT_EQ(key.setValue("dbname", "sales"), 0);
  std::unique_ptr<RegistryHandle> handle;
  ASSERT_EQ(RegistryHandle::open("Env", &handle), ERROR_SUCCESS);
  // Overwrites the key's value file behind the layer's back with bytes that are not in its format.
  writeWholeFile(handle->directory() + "/.values", "garbage");
  PropertyList<String> list;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  key.loadInto(list);
  std::string errors = testing::internal::GetCapturedStderr();
  // The failure shows up in two places: the code goes to standard output, and the path of the
  // damaged file to standard error. Index 0 means that not even the first value was read.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "RegEnumValue returned 1015 at index 0\n");
  EXPECT_NE(errors.find(handle->directory() + "/.values"), std::string::npos) << errors;
  EXPECT_EQ(list.count(), 0);
}

TEST_F(RegistryKeyTest, LoadIntoOfAMissingKeyDoesNothing) {
  PropertyList<String> list;
  testing::internal::CaptureStdout();
  RegistryKey("Nowhere").loadInto(list);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(list.count(), 0);
}

TEST_F(RegistryKeyTest, SubkeysInOrderAndRemove) {
  RegistryKey parent("Software\\Apps");
  EXPECT_TRUE(parent.subkeys().empty());
  const std::string longName(120, 'L');  // longer than the first buffer subkeys() tries
  for (const std::string& name :
       {std::string("beta"), std::string("Alpha"), longName, std::string("gamma")}) {
    ASSERT_EQ(RegistryKey(parent, name.c_str()).setValue("v", "1"), 0);
  }
  std::vector<std::string> names;
  for (const String& name : parent.subkeys()) names.push_back(name.text());
  // Sorted without regard to case, whatever the order of creation. Plain byte order would put the
  // run of capital L before "beta".
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma", longName}));

  EXPECT_NE(parent.remove(), 0);  // it has subkeys
  EXPECT_TRUE(parent.exists());
  RegistryKey beta(parent, "BETA");
  EXPECT_EQ(beta.remove(), 0);
  EXPECT_FALSE(beta.exists());
  EXPECT_EQ(parent.subkeys().size(), 3u);
  // Removing a key that is gone is an error, whereas deleteValue returns 0 for a value that is
  // gone.
  EXPECT_EQ(beta.remove(), ERROR_FILE_NOT_FOUND);
}

// The layer restricts the keys below the root that Config reads environments from.
TEST_F(RegistryKeyTest, EnvironmentKeysBelowConfigRootAreRestricted) {
  RegistryKey environment(RegistryKey(RegistryKey(Config::Root), "PUBLICENV"), "public");
  ASSERT_EQ(environment.setValue("passwd", "secret"), 0);
  std::unique_ptr<RegistryHandle> handle;
  ASSERT_EQ(RegistryHandle::open(environment.path().text(), &handle), ERROR_SUCCESS);
  struct stat info;
  ASSERT_EQ(stat((handle->directory() + "/.values").c_str(), &info), 0);
  // The mask drops the file type bits. 0640 lets the owner read and write, the group read, and
  // others do nothing.
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

// What the environment editor builds its commands on: empty keys, removed values and whole copies.
TEST_F(RegistryKeyTest, CreateDeleteValueAndCopyValues) {
  RegistryKey empty("Env\\APPLICATIONENV\\new");
  EXPECT_EQ(empty.create(), 0);
  EXPECT_TRUE(empty.exists());
  EXPECT_EQ(empty.create(), 0);  // already there

  RegistryKey source("Env\\APPLICATIONENV\\sales");
  ASSERT_EQ(source.setValue("dbname", "sales"), 0);
  setDword(source.path().text(), "flag", 7);
  ASSERT_EQ(source.setValue("custom", std::string(300, 'x').c_str()), 0);  // longer than the first buffer
  RegistryKey target("Env\\APPLICATIONENV\\shop");
  ASSERT_EQ(target.setValue("kept", "yes"), 0);
  // Copying merges into the target: "kept" stays first, and the source's values follow in their
  // own order with their types, which the loop below reads back.
  ASSERT_EQ(source.copyValuesTo(target), 0);
  std::unique_ptr<RegistryHandle> copy;
  ASSERT_EQ(RegistryHandle::open(target.path().text(), &copy), ERROR_SUCCESS);
  std::vector<std::string> names;
  for (int index = 0;; ++index) {
    char name[32];
    // The sizes go in as capacities and come back as lengths, so they are set afresh on each pass.
    std::size_t nameSize = sizeof name;
    std::size_t dataSize = 0;
    int type = 0;
    // With no data buffer only the size is reported, so the 301 bytes of "custom" do not end the
    // loop early.
    int code = copy->enumValue(index, name, &nameSize, &type, nullptr, &dataSize);
    if (code != ERROR_SUCCESS) break;
    names.push_back(std::string(name) + "/" + std::to_string(type));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"kept/1", "dbname/1", "flag/4", "custom/1"}));
  EXPECT_EQ(std::string(target.getValue("custom")->text()), std::string(300, 'x'));
  EXPECT_EQ(RegistryKey("Env\\missing").copyValuesTo(target), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(source.deleteValue("DBNAME"), 0);
  EXPECT_EQ(source.getValue("dbname"), nullptr);
  EXPECT_EQ(source.deleteValue("dbname"), 0);  // already gone
  // Deleting from a missing key succeeds too, and the next line shows that it does not create the
  // key on the way.
  EXPECT_EQ(RegistryKey("Env\\missing").deleteValue("dbname"), 0);
  EXPECT_FALSE(RegistryKey("Env\\missing").exists());
}

}  // namespace
