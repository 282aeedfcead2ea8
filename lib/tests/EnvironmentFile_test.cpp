// The environment file format: comments, blank lines, settings and invalid lines; long lines; reading a file
// into a setting list where the later of two equal names wins.
#include "lib/EnvironmentFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/TestFiles.h"

namespace {

struct Recognised {
  EnvironmentFile::LineKind kind;
  std::string name;
  std::string value;
};

// Recognises each line of text through a file, as the readers see it.
std::vector<Recognised> recogniseAll(const TempDir& folder, const std::string& text) {
  std::string path = writeWholeFile(folder.file("lines.env"), text);
  EnvironmentFile file;
  EXPECT_TRUE(file.open(path.c_str()));
  std::vector<Recognised> result;
  while (file.readLine()) {
    EnvironmentFile::LineKind kind = file.recognise();
    result.push_back({kind, kind == EnvironmentFile::SettingLine ? file.name() : "",
                      kind == EnvironmentFile::SettingLine ? file.value() : ""});
  }
  EXPECT_FALSE(file.failed());
  return result;
}

}  // namespace

TEST(EnvironmentFileTest, LineKinds) {
  struct Case {
    const char* line;
    EnvironmentFile::LineKind kind;
    const char* name;
    const char* value;
  };
  using E = EnvironmentFile;
  const Case cases[] = {
      {"#comment\n", E::CommentLine, "", ""},
      {"#\n", E::CommentLine, "", ""},
      {" #not a comment\n", E::InvalidLine, "", ""},
      {"\t# indented = no comment\n", E::InvalidLine, "", ""},
      // A "#" after a value is part of it: only the first column starts a comment.
      {"idletimeout = 30 # minutes\n", E::SettingLine, "idletimeout", "30 # minutes"},
      {"dbname=shop#main\n", E::SettingLine, "dbname", "shop#main"},
      {"\n", E::BlankLine, "", ""},
      {" \t \n", E::BlankLine, "", ""},
      {"\r\n", E::BlankLine, "", ""},
      {"   DBName   =   two words   \n", E::SettingLine, "DBName", "two words"},
      {"homepage=/index.html\n", E::SettingLine, "homepage", "/index.html"},
      {"homepage=/index.html\r\n", E::SettingLine, "homepage", "/index.html"},
      {"\tpasswd\t=\ta = b\t\n", E::SettingLine, "passwd", "a = b"},
      {"dbname =\n", E::InvalidLine, "", ""},
      {"dbname =   \n", E::InvalidLine, "", ""},
      {"db2name = x\n", E::InvalidLine, "", ""},
      {"db_name = x\n", E::InvalidLine, "", ""},
      {"= x\n", E::InvalidLine, "", ""},
      {"dbname x\n", E::InvalidLine, "", ""},
      {"dbname=x", E::SettingLine, "dbname", "x"},
  };
  TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<Recognised> lines = recogniseAll(folder, c.line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].kind, c.kind);
    EXPECT_EQ(lines[0].name, c.name);
    EXPECT_EQ(lines[0].value, c.value);
  }
}

TEST(EnvironmentFileTest, LongLineIsReadAsSeveralLines) {
  TempDir folder;
  std::string value(3000, 'v');
  std::vector<Recognised> lines = recogniseAll(folder, "homepage=" + value + "\nnext=1\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].kind, EnvironmentFile::SettingLine);
  EXPECT_EQ(lines[0].value, std::string(EnvironmentFile::LineBufferSize - 1 - 9, 'v'));
  EXPECT_EQ(lines[1].kind, EnvironmentFile::InvalidLine);
  EXPECT_EQ(lines[2].name, "next");
}

// The line pattern backtracks over every blank after "=" for each blank it gives back: on the longest line a
// file may hold this is millions of steps, which a match may take.
TEST(EnvironmentFileTest, ALongRunOfBlanksAfterTheNameIsAnInvalidLine) {
  TempDir folder;
  std::string line = "     zi=" + std::string(EnvironmentFile::LineBufferSize - 1 - 8 - 1, ' ') + "\n";
  std::vector<Recognised> lines = recogniseAll(folder, line + "next=1\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].kind, EnvironmentFile::InvalidLine);
  EXPECT_EQ(lines[1].name, "next");
}

TEST(EnvironmentFileTest, ReadIntoKeepsTheLaterValueAndTheFirstSpelling) {
  TempDir folder;
  std::string path =
      writeWholeFile(folder.file("a.env"), "DbName = one\n# dbname = comment\nbad\ndbname = two\nuserid=u");
  EnvironmentFile file;
  ASSERT_TRUE(file.open(path.c_str()));
  SettingList list;
  file.readInto(list);
  EXPECT_EQ(list.count(), 2);
  EXPECT_STREQ(list.get("DBNAME")->text(), "two");
  auto names = list.keys();
  names->first();
  EXPECT_STREQ(names->current(), "DbName");
  list.erase("dbname");
  EXPECT_EQ(list.get("dbname"), nullptr);
  EXPECT_EQ(list.count(), 1);
}

TEST(EnvironmentFileTest, OpenFailsWithErrno) {
  TempDir folder;
  const std::string missing = folder.file("missing.env");
  for (const char* path : {missing.c_str(), static_cast<const char*>(nullptr)}) {
    EnvironmentFile file;
    errno = 0;
    EXPECT_FALSE(file.open(path));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(file.readLine());
    EXPECT_FALSE(file.failed());
  }
}
