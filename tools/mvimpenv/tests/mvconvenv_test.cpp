// mvconvenv as an administrator runs it: usage, and the converted file on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tests/EnvironmentTestSupport.h"

namespace {

// Runs the mvconvenv tool as a separate command and compares its exit status and both output
// streams with exact texts. Each test passes its arguments through convert(), and those that need
// an input file have file() write it to old.env below the installation folder first. The converter
// leaves its input in place and prints the result, so the expected text is the whole converted
// file.
class MvconvenvTest : public ::testing::Test {
 protected:
  ProgramResult convert(const std::vector<std::string>& arguments) { return runTool("mvconvenv", arguments); }
  std::string file(const std::string& content) {
    return writeWholeFile(installation_.path("old.env"), content);
  }

  OwnInstallation installation_;
};

TEST_F(MvconvenvTest, AnythingButOneArgumentPrintsTheUsage) {
  // No argument, two and three fail alike, because exactly one file name is taken.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, {"a.env", "b.env"}, {"a.env", "b.env", "c.env"}}) {
    ProgramResult run = convert(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Usage: mvconvenv FileName\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST_F(MvconvenvTest, AnArgumentOf260CharactersIsRefused) {
  // One character past the limit of 259; the complaint comes before the usage text.
  const std::string name(260, 'f');
  ProgramResult run = convert({name});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Argument too long (at most 259 characters): " + name + "\nUsage: mvconvenv FileName\n");
  EXPECT_EQ(run.out, "");
}

TEST_F(MvconvenvTest, FirstHomepageBecomesAFileAddressFollowedByTheVersion) {
  // The first homepage line is matched in any case and rewritten: "HomePage = index.html" loses
  // its blanks but keeps its spelling. The later homepage, the odd blanks around dbname and even
  // "bad line" are copied untouched.
  ProgramResult run =
      convert({file("# shop\n"
                    "  dbname = shop  \n"
                    "dbenvfile=/srv/shop.env\n"
                    "HomePage = index.html\n"
                    "bad line\n"
                    "homepage = second.html\n"
                    "colour = blue\n")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "# shop\n"
            "  dbname = shop  \n"
            "dbenvfile=/srv/shop.env\n"
            "HomePage=file://index.html\n"
            "protocolversion=2.0\n"
            "bad line\n"
            "homepage = second.html\n"
            "colour = blue\n");
}

TEST_F(MvconvenvTest, Cases) {
  struct Case {
    const char* in;
    const char* out;
    const char* err;
  };
  // In the last case the input ends without a line break, so one is added before the version line,
  // while the CR LF after dbname=a is kept.
  const Case cases[] = {
      // Already in the current format: copied as it is.
      {"protocolversion=2.0\nhomepage = index.html\ndbname=a\ndbenvfile=b\n",
       "protocolversion=2.0\nhomepage = index.html\ndbname=a\ndbenvfile=b\n", ""},
      // A home page that already is a file address keeps a single scheme.
      {"homepage = file:///srv/index.html\ndbname=a\ndbenvfile=b\n",
       "homepage=file:///srv/index.html\nprotocolversion=2.0\ndbname=a\ndbenvfile=b\n", ""},
      // No home page: the version goes at the end, and the missing mandatory key is named on standard error.
      {"dbname=a\r\ndbenvfile=b", "dbname=a\r\ndbenvfile=b\nprotocolversion=2.0\n",
       "Mandatory parameter missing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    ProgramResult run = convert({file(c.in)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
}

TEST_F(MvconvenvTest, MissingFileIsReported) {
  std::string missing = installation_.path("missing.env");
  ProgramResult run = convert({missing});
  // A file that cannot be opened still gives status 0, so only standard error tells of the
  // failure.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Unable to open file " + missing + "\n");
}

}  // namespace
