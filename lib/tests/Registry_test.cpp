// The registry layer on a real folder tree: names, ordering, types, damaged files, permissions, deletion and
// several processes writing one key at once.
#include "lib/platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/platform/RegistryNames.h"
#include "testing/RegistryTestRoot.h"
#include "testing/TestFiles.h"

namespace {

// Drives RegistryHandle against real folders and compares what its calls return with what lies on
// disk. The usual round is that created makes or opens a key, setText stores a text, and valuesOf
// or subkeysOf enumerate the result for comparison with an exact list. The registry finds its root
// through MORVANE_REGISTRY, which the fixture sets before a test body runs, so tests name keys by
// path alone. Tests of damage, modes and links also reach past the API to the files themselves,
// and two tests fork children that answer through their exit codes.
std::unique_ptr<RegistryHandle> created(const std::string& path) {
  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(RegistryHandle::create(path.c_str(), &key), ERROR_SUCCESS) << path;
  return key;
}

// The size counts the closing NUL, which valuesOf takes off again. A null name is passed on and
// stands for the unnamed value.
int setText(RegistryHandle& key, const char* name, const std::string& text) {
  return key.setValue(name, REG_SZ, text.c_str(), text.size() + 1);
}

// A key that cannot be opened gives the same empty list as a key without subkeys, so an expected
// empty list does not prove that the key exists.
std::vector<std::string> subkeysOf(const std::string& path) {
  std::vector<std::string> names;
  std::unique_ptr<RegistryHandle> key;
  if (RegistryHandle::open(path.c_str(), &key) != ERROR_SUCCESS) return names;
  char name[512];
  for (int index = 0;; ++index) {
    // enumKey replaces the capacity with the length of the name, so it has to be set afresh each
    // round. Left alone, "Sub" would leave 3 for the next call, too little even for another name
    // of three letters and its NUL.
    std::size_t size = sizeof name;
    int code = key->enumKey(index, name, &size);
    if (code == ERROR_NO_MORE_ITEMS) return names;
    EXPECT_EQ(code, ERROR_SUCCESS);
    // Without this return an error that persists at every index would keep the loop running for
    // ever, as EXPECT_EQ only records the failure.
    if (code != ERROR_SUCCESS) return names;
    names.emplace_back(name, size);
  }
}

// Name and text of every value of the key, in enumeration order.
std::vector<std::pair<std::string, std::string>> valuesOf(const RegistryHandle& key) {
  std::vector<std::pair<std::string, std::string>> values;
  char name[512];
  char data[512];
  for (int index = 0;; ++index) {
    // Both sizes go in as capacities and come back as lengths, so each round starts again from the
    // full buffers.
    std::size_t nameSize = sizeof name;
    std::size_t dataSize = sizeof data;
    int type = 0;
    int code = key.enumValue(index, name, &nameSize, &type, data, &dataSize);
    if (code == ERROR_NO_MORE_ITEMS) return values;
    EXPECT_EQ(code, ERROR_SUCCESS);
    if (code != ERROR_SUCCESS) return values;
    // The data size includes the stored NUL: "10" comes back with size 3 and keeps two characters.
    // A value of no bytes is handled apart, because 0 - 1 would wrap round to a huge length.
    values.emplace_back(std::string(name, nameSize), std::string(data, dataSize > 0 ? dataSize - 1 : 0));
  }
}

// The mask drops the file type but keeps the setuid, setgid and sticky bits, so one of those set
// by mistake also fails a comparison with 0755.
mode_t modeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class RegistryTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so every test starts with an empty registry and
  // leaves none behind.
  RegistryTestRoot registry_;
};

// Encoding folds case, so a decoded name need only equal the original when case is ignored;
// encoding it once more has to give the same directory name. Byte 0 is left out because create and
// open take their paths as C strings, which end there.
TEST(RegistryNamesTest, EveryByteEncodesToOneSafeDirectoryNameAndBack) {
  for (int byte = 1; byte < 256; ++byte) {
    std::string name(1, static_cast<char>(byte));
    std::string encoded = encodeKeyName(name);
    EXPECT_EQ(encoded.find('/'), std::string::npos) << byte;
    // A leading dot would let a key clash with "." and "..", or with the registry's own .lock,
    // .name and .values files.
    EXPECT_NE(encoded[0], '.') << byte;
    std::string decoded;
    ASSERT_TRUE(decodeKeyName(encoded, &decoded)) << byte;
    EXPECT_TRUE(registryNamesEqual(decoded, name)) << byte;
    EXPECT_EQ(encodeKeyName(decoded), encoded) << byte;
  }
  EXPECT_EQ(encodeKeyName("Public"), encodeKeyName("PUBLIC"));
  // The percent sign needs escaping itself. Otherwise a key literally called "%2E" could end up in
  // the directory that belongs to the key ".".
  EXPECT_NE(encodeKeyName("%2E"), encodeKeyName("."));
  // Decoding refuses whatever encoding would not have written, so that no two directories stand
  // for one key. "A" is not folded, "%2e" has a small hex digit, "%41" escapes a letter that needs
  // no escape, "%2" is cut off and "a b" holds a bare space.
  for (const char* foreign : {"", ".", "..", ".lock", "A", "%2e", "%41", "%2", "a b"}) {
    std::string decoded;
    EXPECT_FALSE(decodeKeyName(foreign, &decoded)) << foreign;
  }
}

TEST_F(RegistryTest, KeyNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  auto key = created("Software\\Public");
  ASSERT_EQ(setText(*key, "LOCATION", "/opt/morvane"), ERROR_SUCCESS);
  // Creating a key that exists succeeds and opens it, whatever the case of the path; the value
  // written through the first handle is seen through this one.
  auto again = created("SOFTWARE\\public");
  EXPECT_EQ(valuesOf(*again),
            (std::vector<std::pair<std::string, std::string>>{{"LOCATION", "/opt/morvane"}}));
  std::unique_ptr<RegistryHandle> opened;
  EXPECT_EQ(RegistryHandle::open("software\\PUBLIC", &opened), ERROR_SUCCESS);
  // The empty path lists the root. The capitals come from the first create, not from the later
  // spellings "SOFTWARE" and "PUBLIC".
  EXPECT_EQ(subkeysOf(""), std::vector<std::string>{"Software"});
  EXPECT_EQ(subkeysOf("Software"), std::vector<std::string>{"Public"});
}

TEST_F(RegistryTest, KeyNamesAreTakenLiterally) {
  // These names mean something to the file system or to the escaping, or hold bytes outside plain
  // printable ASCII. Only the backslash splits a path, so "a/b" is one key and not two levels.
  const std::vector<std::string> names = {"..", ".", "a/b", "/", "a b", "%2E", "%", "-", "_", "x\ty", "\xe4"};
  for (const std::string& name : names) {
    // The subkey makes each odd name a middle segment of the path as well. An unescaped ".." there
    // would climb out of Base and put "inner" beside it.
    auto key = created("Base\\" + name + "\\inner");
    ASSERT_NE(key, nullptr) << name;
    EXPECT_EQ(setText(*key, "name", name), ERROR_SUCCESS) << name;
  }
  // Sets are compared because this test is about which names come back, not their order.
  std::set<std::string> listed;
  for (const std::string& name : subkeysOf("Base")) listed.insert(name);
  EXPECT_EQ(listed, std::set<std::string>(names.begin(), names.end()));
  for (const std::string& name : names) {
    std::unique_ptr<RegistryHandle> key;
    ASSERT_EQ(RegistryHandle::open(("Base\\" + name + "\\inner").c_str(), &key), ERROR_SUCCESS) << name;
    EXPECT_EQ(valuesOf(*key), (std::vector<std::pair<std::string, std::string>>{{"name", name}})) << name;
  }
  // Nothing reached a path outside the key "Base": the root holds only it and the root's own lock file.
  std::set<std::string> atRoot;
  for (const auto& entry : std::filesystem::directory_iterator(registry_.root())) {
    atRoot.insert(entry.path().filename());
  }
  // The directory has the folded name "base", while the listing below takes the spelling "Base"
  // from the key's .name file.
  EXPECT_EQ(atRoot, (std::set<std::string>{"base", ".lock"}));
  EXPECT_EQ(subkeysOf(""), std::vector<std::string>{"Base"});
}

// The same bad path gets two answers: creating it is a wrong argument, opening it merely finds no
// key. Only a path that is empty as a whole, or null, stands for the root.
TEST_F(RegistryTest, EmptySegmentsNameNoKey) {
  std::unique_ptr<RegistryHandle> key;
  for (const char* path : {"a\\\\b", "\\a", "a\\"}) {
    EXPECT_EQ(RegistryHandle::create(path, &key), ERROR_INVALID_PARAMETER) << path;
    EXPECT_EQ(RegistryHandle::open(path, &key), ERROR_FILE_NOT_FOUND) << path;
  }
  EXPECT_EQ(RegistryHandle::open("", &key), ERROR_SUCCESS);  // the root
  EXPECT_EQ(RegistryHandle::open(nullptr, &key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, SubkeysEnumerateAlphabeticallyIgnoringCase) {
  // The names are created out of order and in mixed case, so neither creation order nor byte order
  // gives the expected list. Byte order would put "ALPHA1", "Bravo" and "Charlie" ahead of
  // "alpha".
  for (const char* name : {"delta", "Bravo", "alpha", "Charlie", "bravo2", "ALPHA1"})
    created(std::string("K\\") + name);
  EXPECT_EQ(subkeysOf("K"),
            (std::vector<std::string>{"alpha", "ALPHA1", "Bravo", "bravo2", "Charlie", "delta"}));
}

TEST_F(RegistryTest, ValuesKeepCreationOrderAndTheirFirstSpelling) {
  // Values, unlike subkeys, are listed in the order they were first set. Setting "ALPHA" finds
  // "alpha" and changes its text alone; position and spelling stay. The null name is listed as an
  // empty one.
  auto key = created("K");
  ASSERT_EQ(setText(*key, "Zeta", "1"), ERROR_SUCCESS);
  ASSERT_EQ(setText(*key, "alpha", "2"), ERROR_SUCCESS);
  ASSERT_EQ(setText(*key, "Mid", "3"), ERROR_SUCCESS);
  ASSERT_EQ(setText(*key, "ALPHA", "two"), ERROR_SUCCESS);  // replaces, in its place
  ASSERT_EQ(setText(*key, nullptr, "unnamed"), ERROR_SUCCESS);
  EXPECT_EQ(valuesOf(*key), (std::vector<std::pair<std::string, std::string>>{
                                {"Zeta", "1"}, {"alpha", "two"}, {"Mid", "3"}, {"", "unnamed"}}));
  EXPECT_EQ(key->deleteValue("MID"), ERROR_SUCCESS);
  // The second deletion finds nothing, which shows that the first one took effect; the remaining
  // values keep their order.
  EXPECT_EQ(key->deleteValue("MID"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(valuesOf(*key), (std::vector<std::pair<std::string, std::string>>{
                                {"Zeta", "1"}, {"alpha", "two"}, {"", "unnamed"}}));
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  auto key = created("K");
  std::uint32_t number = 0xDEADBEEF;
  // The length is needed because the second byte is NUL; without it the string would stop after
  // "a". The six bytes are a, NUL, b, newline, carriage return and backslash.
  const std::string binary("a\0b\n\r\\", 6);
  ASSERT_EQ(key->setValue("count", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
  // The name and the data both hold a newline, the character that also ends lines in the values
  // file, so reading them back has to go by the stored lengths.
  ASSERT_EQ(key->setValue("raw\nname", 3, binary.data(), binary.size()), ERROR_SUCCESS);
  ASSERT_EQ(key->setValue("empty", REG_SZ, nullptr, 0), ERROR_SUCCESS);

  // A second handle reads the values back, so the checks do not rest on anything the writing
  // handle might remember.
  std::unique_ptr<RegistryHandle> reopened;
  ASSERT_EQ(RegistryHandle::open("k", &reopened), ERROR_SUCCESS);
  int type = 0;
  std::uint32_t read = 0;
  std::size_t size = sizeof read;
  EXPECT_EQ(reopened->queryValue("COUNT", &type, &read, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(read, number);
  char bytes[16];
  size = sizeof bytes;
  EXPECT_EQ(reopened->queryValue("raw\nname", &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(std::string(bytes, size), binary);
  // A null buffer asks for type and size only. For a value of no bytes that is a full success with
  // size 0, distinct from the missing value below.
  EXPECT_EQ(reopened->queryValue("empty", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(reopened->queryValue("missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A negative type is refused, and so is a null pointer that claims to have three bytes; null
  // with size 0 was accepted for "empty" above.
  EXPECT_EQ(key->setValue("bad", -1, nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(key->setValue("bad", REG_SZ, nullptr, 3), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, SmallBuffersGetMoreDataWithTheSizesNeeded) {
  auto key = created("K");
  ASSERT_EQ(setText(*key, "LongerName", "0123456789"), ERROR_SUCCESS);
  char name[64];
  char data[64];
  struct Case {
    std::size_t nameSize, dataSize;
    int code;
  };
  // "LongerName" and "0123456789" have ten characters each and need 11 bytes with the NUL. Ten
  // bytes are therefore one too few for either of them, and 11 is the smallest capacity that
  // works.
  for (const Case& c :
       {Case{10, 64, ERROR_MORE_DATA}, Case{64, 10, ERROR_MORE_DATA}, Case{11, 11, ERROR_SUCCESS}}) {
    std::size_t nameSize = c.nameSize;
    std::size_t dataSize = c.dataSize;
    EXPECT_EQ(key->enumValue(0, name, &nameSize, nullptr, data, &dataSize), c.code)
        << c.nameSize << c.dataSize;
    // A name that fits reports its length without the NUL, 10, even when the data did not fit. A
    // name that does not fit reports the room it needs, 11. The data size is 11 in each case, as
    // there the NUL is part of the value.
    EXPECT_EQ(nameSize, c.code == ERROR_SUCCESS ? 10u : (c.nameSize < 11 ? 11u : 10u));
    EXPECT_EQ(dataSize, 11u);
  }
  std::size_t size = 5;
  EXPECT_EQ(key->queryValue("longername", nullptr, data, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 11u);
  std::size_t nameSize = sizeof name;
  EXPECT_EQ(key->enumValue(1, name, &nameSize, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  created("K\\Sub");
  // Three bytes hold the letters of "Sub" but not its NUL, so the call asks for 4, and a retry
  // with exactly that size succeeds.
  nameSize = 3;
  EXPECT_EQ(key->enumKey(0, name, &nameSize), ERROR_MORE_DATA);
  EXPECT_EQ(nameSize, 4u);
  nameSize = 4;
  EXPECT_EQ(key->enumKey(0, name, &nameSize), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Sub");
  EXPECT_EQ(key->enumKey(1, name, &nameSize), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, DamagedValueFileIsReportedAndLeftAlone) {
  using namespace std::string_literals;  // the files hold NUL bytes
  // After the header line each value has a line of three numbers, then its name and its data, each
  // closed by a newline. The last number is the data length, here 2 for "x" and its NUL.
  const std::string good = "morvane registry values 1\n1 1 2\na\nx\0\n"s;
  // Each entry breaks one rule. "cut short" loses the NUL and the last newline, leaving one of two
  // promised bytes; a length of 9 runs past the end; "A" repeats "a", since names ignore case;
  // "aXx" has an X where the newline after the name belongs.
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"empty", ""s},
      {"foreign header", "hello\n1 1 2\na\nx\0\n"s},
      {"cut short", good.substr(0, good.size() - 2)},
      {"length too long", "morvane registry values 1\n1 1 9\na\nx\0\n"s},
      {"not a number", "morvane registry values 1\n1 one 2\na\nx\0\n"s},
      {"leading zero", "morvane registry values 1\n01 1 2\na\nx\0\n"s},
      {"twice one name", good + "1 1 2\nA\ny\0\n"s},
      {"missing newline", "morvane registry values 1\n1 1 2\naXx\0\n"s},
  };
  for (const auto& [what, bytes] : damaged) {
    auto key = created("K");
    const std::string file = key->directory() + "/.values";
    // The file is changed behind a handle that is already open, so the calls below have to read it
    // again rather than trust an earlier state.
    writeWholeFile(file, bytes);
    testing::internal::CaptureStderr();
    std::size_t size = 0;
    EXPECT_EQ(key->queryValue("a", nullptr, nullptr, &size), ERROR_REGISTRY_CORRUPT) << what;
    std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(file), std::string::npos) << what << ": " << report;
    EXPECT_NE(report.find("damaged"), std::string::npos) << what << ": " << report;

    // The messages of the next calls are captured only to keep them out of the test output; their
    // text is not checked.
    testing::internal::CaptureStderr();
    char name[16];
    std::size_t nameSize = sizeof name;
    EXPECT_EQ(key->enumValue(0, name, &nameSize, nullptr, nullptr, nullptr), ERROR_REGISTRY_CORRUPT) << what;
    // Writing and deleting have to refuse too. Taking a damaged file for an empty one would
    // replace it and lose whatever could still be recovered, hence the byte for byte comparison
    // below.
    EXPECT_EQ(setText(*key, "b", "new"), ERROR_REGISTRY_CORRUPT) << what;
    EXPECT_EQ(key->deleteValue("a"), ERROR_REGISTRY_CORRUPT) << what;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readWholeFile(file), bytes) << what;
    // With the good bytes back, the same handle reads the value again, so the earlier error has
    // not stuck to it. It also leaves the key whole for the next round.
    writeWholeFile(file, good);
    EXPECT_EQ(valuesOf(*key), (std::vector<std::pair<std::string, std::string>>{{"a", "x"}})) << what;
  }
}

TEST_F(RegistryTest, DamagedNameFileFallsBackToTheDirectoryName) {
  created("K\\MixedCase");
  const std::string nameFile = registry_.root() + "/k/mixedcase/.name";
  ASSERT_EQ(readWholeFile(nameFile), "MixedCase");
  // "Other" is a valid name but not one that belongs to the directory "mixedcase". The listing
  // then uses the name decoded from the directory, which has lost its capitals, and reports the
  // path of the .name file.
  writeWholeFile(nameFile, "Other");
  testing::internal::CaptureStderr();
  EXPECT_EQ(subkeysOf("K"), std::vector<std::string>{"mixedcase"});
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find(nameFile), std::string::npos) << report;
}

TEST_F(RegistryTest, EnvironmentKeysAreForOwnerAndGroupOnly) {
  // Keys take over a closed root, as the next test shows, so the root is opened first to make the
  // difference between product and environment visible.
  ASSERT_EQ(chmod(registry_.root().c_str(), 0755), 0);
  // Under this mask a file simply created with 0644 would end up as 0600, so the modes expected
  // below appear only if they are set explicitly.
  mode_t saved = umask(077);  // the modes do not depend on the creator's umask
  const std::string product = "Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\1.1";
  const std::string environment = std::string(kRegistryEnvironmentsRoot) + "\\APPLICATIONENV\\sales";
  ASSERT_EQ(setText(*created(product), "LOCATION", "/opt/morvane"), ERROR_SUCCESS);
  ASSERT_EQ(setText(*created(environment), "passwd", "secret"), ERROR_SUCCESS);
  // The umask belongs to the whole process and would otherwise carry over into later tests.
  umask(saved);

  std::unique_ptr<RegistryHandle> key;
  ASSERT_EQ(RegistryHandle::open(product.c_str(), &key), ERROR_SUCCESS);
  const std::string productDir = key->directory();
  ASSERT_EQ(RegistryHandle::open(environment.c_str(), &key), ERROR_SUCCESS);
  const std::string environmentDir = key->directory();
  // The parent of the version key holds the version and the config branch side by side, so both
  // sets of modes can be checked from it.
  const std::string morvaneDir = std::filesystem::path(productDir).parent_path();

  EXPECT_EQ(modeOf(morvaneDir), 0755u);
  EXPECT_EQ(modeOf(morvaneDir + "/.lock"), 0644u);
  EXPECT_EQ(modeOf(productDir), 0755u);
  EXPECT_EQ(modeOf(productDir + "/.values"), 0644u);
  EXPECT_EQ(modeOf(productDir + "/.name"), 0644u);
  // The border runs at config: from here down other accounts get no bits at all. The .lock and
  // .name files follow their folder, as even the name of an environment is kept from them.
  EXPECT_EQ(modeOf(morvaneDir + "/config"), 0750u);
  EXPECT_EQ(modeOf(morvaneDir + "/config/applicationenv"), 0750u);
  EXPECT_EQ(modeOf(morvaneDir + "/config/.lock"), 0640u);
  EXPECT_EQ(modeOf(environmentDir), 0750u);
  EXPECT_EQ(modeOf(environmentDir + "/.values"), 0640u);
  EXPECT_EQ(modeOf(environmentDir + "/.lock"), 0640u);
  EXPECT_EQ(modeOf(environmentDir + "/.name"), 0640u);
}

// A registry folder closed to other accounts (an installation's: docs/security.md) keeps every key in it
// closed to them, the product key too.
TEST_F(RegistryTest, KeysBelowAClosedFolderAreClosedToo) {
  // The product path is the one that got 0755 and 0644 in the test before; only the mode of the
  // root differs, and with it the expected modes.
  ASSERT_EQ(chmod(registry_.root().c_str(), 0750), 0);
  const std::string product = "Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\1.1";
  ASSERT_EQ(setText(*created(product), "LOCATION", "/opt/morvane"), ERROR_SUCCESS);
  std::unique_ptr<RegistryHandle> key;
  ASSERT_EQ(RegistryHandle::open(product.c_str(), &key), ERROR_SUCCESS);
  // Climbs from the version key to just below the root, so each folder that create made on the way
  // is checked and not only the last.
  for (std::filesystem::path folder = key->directory(); folder != registry_.root();
       folder = folder.parent_path()) {
    EXPECT_EQ(modeOf(folder.string()), 0750u) << folder;
    EXPECT_EQ(modeOf(folder.string() + "/.name"), 0640u) << folder;
  }
  EXPECT_EQ(modeOf(key->directory() + "/.values"), 0640u);
  EXPECT_EQ(modeOf(key->directory() + "/.lock"), 0640u);
}

// Another account may read the product key but neither read an environment nor write anything.
TEST_F(RegistryTest, OtherAccountsAreKeptOut) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another account";
  const std::string product = "Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\1.1";
  const std::string environment = std::string(kRegistryEnvironmentsRoot) + "\\PUBLICENV\\public";
  ASSERT_EQ(chmod(registry_.root().c_str(), 0755), 0);
  ASSERT_EQ(setText(*created(product), "LOCATION", "/opt/morvane"), ERROR_SUCCESS);
  ASSERT_EQ(setText(*created(environment), "passwd", "secret"), ERROR_SUCCESS);

  // The change of account cannot be undone, so it happens in a child while the parent stays root
  // and can still clean up.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to go first: once the user is no longer root, the process may not change its
    // group. Each failing step has its own exit code, which names the step in the parent's last
    // check.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    std::unique_ptr<RegistryHandle> key;
    if (RegistryHandle::open(product.c_str(), &key) != ERROR_SUCCESS) _exit(11);
    char data[64];
    std::size_t size = sizeof data;
    if (key->queryValue("LOCATION", nullptr, data, &size) != ERROR_SUCCESS) _exit(12);
    // A handle opened for a readable key gives no right to write; the refusal comes when the value
    // is set.
    if (setText(*key, "LOCATION", "/elsewhere") != ERROR_ACCESS_DENIED) _exit(13);
    if (RegistryHandle::open(environment.c_str(), &key) != ERROR_ACCESS_DENIED) _exit(14);
    if (RegistryHandle::create("Software\\Intruder", &key) != ERROR_ACCESS_DENIED) _exit(15);
    // _exit leaves without unwinding. A plain return would run the fixture's destructor in the
    // child and remove the folder that the parent still uses.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended by itself and not by a signal, so this
  // is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(RegistryTest, DeletingKeys) {
  auto parent = created("P");
  auto child = created("P\\Child");
  ASSERT_EQ(setText(*child, "v", "1"), ERROR_SUCCESS);
  // Deletion does not recurse: a key with a subkey stays, and the child has to be deleted first,
  // as happens below.
  EXPECT_EQ(RegistryHandle::deleteKey("p"), ERROR_ACCESS_DENIED);  // it has a subkey
  EXPECT_EQ(RegistryHandle::deleteKey(""), ERROR_ACCESS_DENIED);   // the root
  EXPECT_EQ(RegistryHandle::deleteKey("P\\missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegistryHandle::deleteKey("missing\\child"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegistryHandle::deleteKey("p\\CHILD"), ERROR_SUCCESS);

  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(RegistryHandle::open("P\\Child", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(subkeysOf("P").empty());
  // A handle opened before the deletion finds nothing and changes nothing.
  EXPECT_TRUE(valuesOf(*child).empty());
  // The write fails instead of making the folder again, and the open that follows confirms that
  // the key has not come back.
  EXPECT_EQ(setText(*child, "v", "2"), ERROR_KEY_DELETED);
  EXPECT_EQ(RegistryHandle::open("P\\Child", &key), ERROR_FILE_NOT_FOUND);
  // Nothing of the key is left behind in its parent.
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(parent->directory())) {
    left.insert(entry.path().filename());
  }
  // P never had a value set, so it has no .values file; an entry of the deleted child would show
  // up here as an extra name.
  EXPECT_EQ(left, (std::set<std::string>{".lock", ".name"}));
  // With its only subkey gone, P can be deleted even though the handle parent is still open.
  EXPECT_EQ(RegistryHandle::deleteKey("P"), ERROR_SUCCESS);
  EXPECT_TRUE(subkeysOf("").empty());
}

TEST_F(RegistryTest, SymbolicLinksInTheTreeAreNoKeys) {
  // The target lies beside the root, not in it, so the fixture does not remove it and the test has
  // to do so at its end.
  const std::string outside = registry_.root() + "-outside";
  ASSERT_TRUE(std::filesystem::create_directory(outside));
  // The link has a name that would pass for a key's directory, so only its being a link can keep
  // it out.
  std::filesystem::create_directory_symlink(outside, registry_.root() + "/evil");
  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(RegistryHandle::open("evil", &key), ERROR_FILE_NOT_FOUND);
  // Which error comes back is left open. What counts is that no "x" is made behind the link,
  // checked by the folder outside staying empty.
  EXPECT_NE(RegistryHandle::create("Evil\\x", &key), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(subkeysOf("").empty());
  testing::internal::GetCapturedStderr();
  std::filesystem::remove_all(outside);
}

TEST_F(RegistryTest, MissingRootIsMadeByTheFirstWriter) {
  // Two levels are missing. Opening reports that and makes nothing, while creating a key makes
  // both levels along with it.
  const std::string root = registry_.root() + "/not/yet";
  ScopedEnv registry("MORVANE_REGISTRY", root.c_str());
  std::unique_ptr<RegistryHandle> key;
  EXPECT_EQ(RegistryHandle::open("", &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegistryHandle::create("Software", &key), ERROR_SUCCESS);
  EXPECT_EQ(modeOf(root), 0755u);
  EXPECT_EQ(registryRoot(), root);
  // An empty setting falls back to the built-in folder. The test asks only for the path and
  // creates no key there.
  ScopedEnv emptySetting("MORVANE_REGISTRY", "");
  EXPECT_EQ(registryRoot(), "/var/lib/morvane/registry");
}

// Several processes add values to one key at once, each creating the key in a case of its own and a subkey of
// its own beside the others: every value and every subkey arrives, each writer's values in its order.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 8;
  constexpr int kValuesEach = 40;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::unique_ptr<RegistryHandle> key;
      // Even and odd writers spell the path differently, so they also race to create one and the
      // same key under two spellings.
      const char* path = writer % 2 == 0 ? "Shared\\Key" : "SHARED\\KEY";
      if (RegistryHandle::create(path, &key) != ERROR_SUCCESS) _exit(1);
      std::unique_ptr<RegistryHandle> own;
      if (RegistryHandle::create(("Shared\\Key\\writer" + std::to_string(writer)).c_str(), &own) !=
          ERROR_SUCCESS) {
        _exit(2);
      }
      for (int i = 0; i < kValuesEach; ++i) {
        // The name carries the writer and a running number, such as "w3_12", so the parent can
        // tell whose value it is and where it belongs in that writer's sequence.
        std::string name = "w" + std::to_string(writer) + "_" + std::to_string(i);
        if (setText(*key, name.c_str(), std::to_string(i)) != ERROR_SUCCESS) _exit(3);
      }
      // The child has to end here; otherwise it would go on with the loop and fork writers of its
      // own.
      _exit(0);
    }
    children.push_back(child);
  }
  // All writers have to be finished before the key is read, or values still on their way would
  // count as lost.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::unique_ptr<RegistryHandle> key;
  ASSERT_EQ(RegistryHandle::open("shared\\key", &key), ERROR_SUCCESS);
  auto values = valuesOf(*key);
  // 8 writers with 40 values each make 320. A writer that read the file before another's change
  // and wrote it back afterwards would leave fewer.
  ASSERT_EQ(values.size(), static_cast<std::size_t>(kWriters * kValuesEach));
  // Holds for each writer the number its next value must have. Writers may be interleaved freely:
  // w3_0, w5_0, w3_1 passes, but w3_1 ahead of w3_0 fails.
  std::vector<int> next(kWriters, 0);
  for (const auto& [name, text] : values) {
    // stoi stops at the underscore, so "3_12" gives 3.
    int writer = std::stoi(name.substr(1));
    EXPECT_EQ(name, "w" + std::to_string(writer) + "_" + std::to_string(next[writer])) << name;
    EXPECT_EQ(text, std::to_string(next[writer]));
    ++next[writer];
  }
  // One key at each level shows that the two spellings met in the same place instead of making a
  // key each.
  EXPECT_EQ(subkeysOf("").size(), 1u);
  EXPECT_EQ(subkeysOf("Shared").size(), 1u);
  EXPECT_EQ(subkeysOf("Shared\\Key").size(), static_cast<std::size_t>(kWriters));
}

}  // namespace
