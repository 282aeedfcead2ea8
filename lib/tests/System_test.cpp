// The system services: installation folder, paths, dates, message texts, event log and product values, in
// the servers' build.
#include "lib/System.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "lib/Exception.h"
#include "lib/RegistryKey.h"
#include "lib/platform/ComputerName.h"
#include "lib/tests/SystemTestSupport.h"

namespace {

// A null pointer becomes "<null>", so one string comparison covers both the text and the case of
// no result, and a failure prints something readable. An empty String stays "", which keeps the
// two apart.
std::string text(const std::unique_ptr<String>& s) {
  return s != nullptr ? std::string(s->text()) : "<null>";
}

std::string builtCatalog() { return std::string(MORVANE_BUILD_DIR) + "/lib/MVMessage.cat"; }

// A registry of its own for each test, so that LOCATION is only what the test writes.
class SystemTest : public ::testing::Test {
 protected:
  // The program path and the message catalogue are static state of System and outlive a test. A
  // path left behind by one test would decide the location in the next one that writes no
  // LOCATION.
  void SetUp() override { System::setProgramPath(nullptr); }
  void TearDown() override {
    System::setProgramPath(nullptr);
    System::setMessageDll(nullptr);
  }

  // The ASSERT leaves only this helper when the write fails: the test is marked as failed but goes
  // on to its next line.
  void setLocation(const char* value) {
    ASSERT_EQ(RegistryKey(System::ServerProductKey).setValue("LOCATION", value), 0);
  }

  // The folder is declared before the variable that names it, because members are initialised in
  // this order. They go in reverse, so the variable is put back before the folder goes.
  TempDir registry_;
  ScopedEnv registryRoot_{"MORVANE_REGISTRY", registry_.path().c_str()};
};

// A slash is added only where the value has none: "/opt/morvane" gains one, "/srv/mv/" keeps its
// single one. The second setLocation shows at once, so a location found earlier is not held on to.
TEST_F(SystemTest, LocationFromRegistryEndsInSlash) {
  setLocation("/opt/morvane");
  EXPECT_EQ(text(System::location()), "/opt/morvane/");
  setLocation("/srv/mv/");
  EXPECT_EQ(text(System::location()), "/srv/mv/");
  // The registry wins over the program path.
  System::setProgramPath("/usr/local/morvane/sbin/morvaned");
  EXPECT_EQ(text(System::location()), "/srv/mv/");
}

// No LOCATION is written here, so the path decides. The program's name and the folder it lies in
// are taken off: "inst/sbin/mvconnd" gives "inst/" and "sbin/morvaned" gives "./". A bare name, or
// one after "./", means the current folder is the program's, hence "../". An empty path counts as
// a bare name, unlike null, which unsets the path.
TEST_F(SystemTest, LocationFromProgramPath) {
  struct Case {
    const char* programPath;
    const char* location;
  } cases[] = {
      {"/opt/morvane/sbin/morvaned", "/opt/morvane/"},
      {"morvaned", "../"},
      {"./morvaned", "../"},
      {"sbin/morvaned", "./"},
      {"inst/sbin/mvconnd", "inst/"},
      {"", "../"},
  };
  for (const Case& c : cases) {
    System::setProgramPath(c.programPath);
    EXPECT_EQ(text(System::location()), c.location) << "program path " << c.programPath;
  }
}

TEST_F(SystemTest, LocationFromOwnFileWhenNoPathIsSet) {
  // This program lies in lib/ of the build tree, so the folder above it is the build tree.
  std::string buildTree = std::filesystem::canonical(MORVANE_BUILD_DIR).string() + "/";
  // Compared with the canonical build path, so a symbolic link in MORVANE_BUILD_DIR makes no
  // difference. The second check shows that null really takes back a path set before, for
  // "morvaned" alone would give "../".
  EXPECT_EQ(text(System::location()), buildTree);
  System::setProgramPath("morvaned");
  System::setProgramPath(nullptr);
  EXPECT_EQ(text(System::location()), buildTree);
}

TEST_F(SystemTest, TemporaryFilesLieInTempOfLocation) {
  setLocation("/opt/morvane");
  EXPECT_EQ(text(System::tempDirectory()), "/opt/morvane/TEMP");
  // The number is appended to the name as it stands, so the dot between them has to come from the
  // caller.
  EXPECT_EQ(text(System::tempFileName("morvane-homepage.", 4711)), "/opt/morvane/TEMP/morvane-homepage.4711");
  EXPECT_EQ(text(System::tempFileName(String("page.html"))), "/opt/morvane/TEMP/page.html");
}

TEST_F(SystemTest, ProductValues) {
  // This has to come before the writes below, while the test's registry is still empty.
  EXPECT_EQ(System::productValue("LOCATION"), nullptr);  // no key at all
  RegistryKey key(System::ServerProductKey);
  ASSERT_EQ(key.setValue("Version", "1.1"), 0);
  ASSERT_EQ(key.setValue("Empty", ""), 0);
  EXPECT_EQ(text(System::productValue("Version")), "1.1");
  EXPECT_EQ(text(System::productValue("version")), "1.1");  // value names ignore case
  // An empty value reads like an absent one, so callers need to test for null only.
  EXPECT_EQ(System::productValue("Empty"), nullptr);
  EXPECT_EQ(System::productValue("Missing"), nullptr);
  // The tools' key is another key.
  ASSERT_EQ(RegistryKey(System::ToolsProductKey).setValue("OnlyTools", "x"), 0);
  EXPECT_EQ(System::productValue("OnlyTools"), nullptr);
  EXPECT_STREQ(System::productKey(), System::ServerProductKey);
}

// A configured name with a space, a semicolon or a dot is refused as a whole and the host name is
// used, not a shortened form: "gw1;x=1" does not become "gw1". The check on hostName in the loop
// holds that COMPUTERNAME changes the cookie's name alone.
TEST_F(SystemTest, TheCookiesComputerNameIsTheProductKeysWhenItIsFitForACookie) {
  // A gateway in a container names itself; the name it connects to stays the machine's own.
  const std::string host = text(System::hostName());
  struct Case {
    const char* configured;  // null: no value
    std::string expected;
  } cases[] = {
      {nullptr, host},      {"gw1", "gw1"}, {"Gate_2-b", "Gate_2-b"}, {"gw 1", host}, {"gw1;x=1", host},
      {"gw.example", host}, {"", host},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured ? c.configured : "(none)");
    // Nothing deletes COMPUTERNAME between the rounds; a later round overwrites it. The case
    // without a value therefore has to stay first in the table, or it would read the name of the
    // round before.
    RegistryKey key(System::ServerProductKey);
    if (c.configured) {
      ASSERT_EQ(key.setValue("COMPUTERNAME", c.configured), 0);
    }
    EXPECT_EQ(text(System::computerName()), c.expected);
    EXPECT_EQ(text(System::hostName()), host);
  }
  // The boundary of the length rule: 63 characters pass, 64 do not.
  EXPECT_FALSE(ComputerName::isCookieName(std::string(64, 'a')));
  EXPECT_TRUE(ComputerName::isCookieName(std::string(63, 'a')));
}

// Only a leading slash counts. A path with a drive letter is relative here, and null and "" are
// answered with false.
TEST(SystemPathTest, AbsolutePathsStartWithSlash) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {{"/opt/morvane", true}, {"/", true}, {"opt/morvane", false},
               {"./x", false},         {"", false}, {nullptr, false},
               {"C:\\morvane", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(System::isAbsolutePath(c.path), c.absolute) << (c.path != nullptr ? c.path : "null");
  }
}

TEST(SystemPathTest, ForwardSlashes) {
  EXPECT_EQ(text(System::toForwardSlashes(String("lib\\MVMessage.dll"))), "lib/MVMessage.dll");
  EXPECT_EQ(text(System::toForwardSlashes(String("\\log\\morvane_debug.log"))), "/log/morvane_debug.log");
  EXPECT_EQ(text(System::toForwardSlashes(String(""))), "");
}

TEST(SystemHostTest, HostNameIsTheComputerName) {
  std::optional<std::string> name = ComputerName::read();
  ASSERT_TRUE(name.has_value());
  EXPECT_FALSE(name->empty());
  EXPECT_EQ(text(System::hostName()), *name);
}

TEST(SystemHostTest, NamesOfEveryLengthAreReadWhole) {
  // A host name of its own needs a UTS namespace of its own, which a child process makes when allowed to.
  int probe = runInChild([] { return unshare(CLONE_NEWUTS) == 0 ? 0 : 1; });
  if (probe != 0) GTEST_SKIP() << "no permission to make a UTS namespace";
  for (std::string name : {std::string("MORVANE-HOST-15"), std::string(64, 'h'), std::string("a")}) {
    // Each name is set in a child with a UTS namespace of its own, so the machine and the test
    // process keep theirs. Code 2 means the name could not be set, 1 that it was read wrongly.
    // Linux allows at most 64 characters, so the longest case also needs room for the terminating
    // zero.
    int code = runInChild([&name] {
      if (unshare(CLONE_NEWUTS) != 0 || sethostname(name.c_str(), name.size()) != 0) return 2;
      return std::string(System::hostName()->text()) == name ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << "name of " << name.size() << " characters";
  }
}

// Dates are checked with the program running in a German locale, whose month and day names differ from the
// C locale's ("Mär", "Dez", "Mo").
class SystemDateTest : public ::testing::Test {
 protected:
  // The locale is compiled once for the suite, as localedef is slow. It must be done before the
  // first fixture object exists, because the initialiser of locpath_ already dereferences
  // locales_.
  static void SetUpTestSuite() {
    locales_ = new TempDir;
    std::string command = "localedef -i de_DE -f UTF-8 " + locales_->file("de_DE.UTF-8") + " >/dev/null 2>&1";
    int ignored = std::system(command.c_str());  // warnings give a non-zero code; the folder is what counts
    (void)ignored;
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(locales_->file("de_DE.UTF-8")))
        << "localedef (package locales) needed";
    // An empty name makes setlocale take the locale from the environment, which the ScopedEnv
    // members below have set by the time SetUp runs.
    ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
    // The locale is really active: the process's own strftime names a month in German.
    tm march{};
    // Months count from 0 and years from 1900, so this is 1 March 2020. March is used because its
    // German name differs from the English one.
    march.tm_mon = 2;
    march.tm_mday = 1;
    march.tm_year = 120;
    char month[32];
    ASSERT_GT(strftime(month, sizeof month, "%B", &march), 0u);
    ASSERT_STREQ(month, "März");
  }
  // The locale belongs to the whole process, so later suites would otherwise run in German.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  static TempDir* locales_;
  // LOCPATH sends the C library to the test's folder for its locales, so de_DE need not be
  // installed on the machine. LC_ALL outranks LANG and the single LC_ variables, whatever the
  // caller's environment holds.
  ScopedEnv locpath_{"LOCPATH", locales_->path().c_str()};
  ScopedEnv lang_{"LANG", "de_DE.UTF-8"};
  ScopedEnv all_{"LC_ALL", "de_DE.UTF-8"};
};

TempDir* SystemDateTest::locales_ = nullptr;

const char* const kLogDate = "%d %b %Y %H:%M:%S";

// The time text shows when it is exactly the C locale's form of format (English names, fields of fixed
// width); nothing otherwise.
std::optional<tm> readCDate(const std::string& text, const char* format) {
  // uselocale changes the locale of this thread only, so the check can read English names while
  // the process stays in German.
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  locale_t previous = uselocale(c);
  std::optional<tm> result;
  tm parsed{};
  const char* end = strptime(text.c_str(), format, &parsed);
  char again[80];
  // strptime is more lenient than the form wanted: it takes "5 mar" where strftime writes "05
  // Mar". Writing the parsed time out again and comparing rejects such texts, and the test for the
  // end of the string rejects anything left over.
  if (end != nullptr && *end == '\0' && strftime(again, sizeof again, format, &parsed) > 0 && text == again) {
    result = parsed;
  }
  // The previous locale goes back first, since a locale still in use must not be freed.
  uselocale(previous);
  freelocale(c);
  return result;
}

TEST_F(SystemDateTest, LogAndZoneDatesUseEnglishNames) {
  // In TZ the sign counts westwards, so "JST-9" is a zone called JST nine hours ahead of UTC.
  // tzset makes the C library take up the new value.
  ScopedEnv zone("TZ", "JST-9");
  tzset();
  std::string log = text(System::dateString(System::LogDateFormat));
  EXPECT_TRUE(readCDate(log, kLogDate).has_value()) << log;
  std::string zoned = text(System::dateString(System::ZoneDateFormat));
  EXPECT_TRUE(readCDate(zoned, "%a, %d %b %Y %H:%M:%S JST").has_value()) << zoned;
  tzset();
}

TEST_F(SystemDateTest, HttpDateIsInGmtWithItsOwnWeekday) {
  std::string date = text(System::httpDate());
  std::optional<tm> parsed = readCDate(date, "%a, %d %b %Y %H:%M:%S GMT");
  ASSERT_TRUE(parsed.has_value()) << date;
  // The weekday belongs to the date: the calendar names the day of the date read back.
  tm calendar = *parsed;
  // timegm reads the fields as UTC and may rewrite them, the weekday included, which is why it
  // works on a copy. gmtime_r then works out the weekday from the seconds alone, while parsed
  // still has the one the text named.
  time_t seconds = timegm(&calendar);
  tm normalised;
  ASSERT_NE(gmtime_r(&seconds, &normalised), nullptr);
  EXPECT_EQ(parsed->tm_wday, normalised.tm_wday) << date;
}

TEST(SystemDateFormatTest, UnknownFormatsGiveNull) {
  for (int format : {7, -1, 2}) EXPECT_EQ(System::dateString(format), nullptr) << format;
}

class SystemMessageTest : public ::testing::Test {
 protected:
  void TearDown() override { System::setMessageDll(nullptr); }

  // A catalogue compiled from lines "NUMBER text".
  std::string compile(const std::string& lines) {
    std::string source = dir_.file("test.msg");
    // The stream is a temporary, closed at the end of this statement, so the source is complete on
    // disk before gencat reads it.
    std::ofstream(source) << "$set 1\n" << lines;
    std::string catalog = dir_.file("test.cat");
    std::string command = "gencat " + catalog + " " + source;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns a
    // string.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return catalog;
  }

  TempDir dir_;
};

TEST_F(SystemMessageTest, MissingCatalogueAndMissingMessage) {
  System::setMessageDll(dir_.file("none.cat").c_str());
  EXPECT_EQ(text(System::getMessage(3002)), "Failed to load Message DLL");
  // Asking again gives the same answer, and the copy below is then found without another
  // setMessageDll: a failed load is not final.
  EXPECT_EQ(text(System::getMessage(3002)), "Failed to load Message DLL");
  // Once the catalogue is there, the next call finds it.
  std::filesystem::copy_file(builtCatalog(), dir_.file("none.cat"));
  EXPECT_EQ(text(System::getMessage(3002)), "Syntax error.");
  EXPECT_EQ(text(System::getMessage(9999)), "Failed to read message 9999");
  EXPECT_EQ(text(System::getMessage(0)), "Failed to read message 0");
  EXPECT_EQ(text(System::getMessage(-5)), "Failed to read message -5");
}

TEST_F(SystemMessageTest, InsertsAreExpanded) {
  // With the arguments x, y, null, null, e, f: message 4 is empty three times, as %0 names no
  // argument, %7 is past the last and %12 is read as twelve, not as %1 and a 2. Message 5 gives
  // "fe", its null arguments adding nothing. In 6, %06 is argument 6, %%1 is a literal "%1", and
  // %%%1 is a percent sign followed by x.
  System::setMessageDll(compile("1 %1 and %2 make 100%%\n"
                                "2 %s and %x stay\n"
                                "3 ends in %\n"
                                "4 [%0][%7][%12]\n"
                                "5 %6%5%4%3\n"
                                "6 %06 %%1 %%%1\n"
                                "7 no inserts\n")
                            .c_str());
  struct Case {
    int id;
    const char* expected;
  } cases[] = {
      {1, "x and y make 100%"}, {2, "%s and %x stay"}, {3, "ends in %"}, {4, "[][][]"}, {5, "fe"},
      {6, "f %1 %x"},           {7, "no inserts"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(System::getMessage(c.id, "x", "y", nullptr, nullptr, "e", "f")), c.expected) << c.id;
  }
  // Without arguments the inserts vanish but the spaces around them stay, hence the two in a row.
  EXPECT_EQ(text(System::getMessage(1)), " and  make 100%");
}

TEST_F(SystemMessageTest, CatalogueOfTheInstallation) {
  // The default catalogue is lib/MVMessage.cat below the location.
  TempDir registry;
  ScopedEnv root("MORVANE_REGISTRY", registry.path().c_str());
  std::filesystem::create_directory(dir_.file("lib"));
  std::filesystem::copy_file(builtCatalog(), dir_.file("lib/MVMessage.cat"));
  // LOCATION points at the test's folder, so the null passed to setMessageDll below leads to the
  // copy made there.
  ASSERT_EQ(RegistryKey(System::ServerProductKey).setValue("LOCATION", dir_.path().c_str()), 0);
  System::setMessageDll(nullptr);

  struct Case {
    int id;
    const char* argument;
    const char* expected;
  } cases[] = {
      {1, "the event's text", "the event's text"},
      {2, "started", "started"},
      {3000, nullptr, "System error."},
      {3001, nullptr, "Timeout occurred."},
      {3003, nullptr, "Cancel."},
      {3005, "/opt/morvane/log/access.log",
       "Failed to open log file /opt/morvane/log/access.log because access permission was denied."},
      {3007, "/e.log", "Failed to open error log file /e.log because access permission was denied."},
      {3008, nullptr, "'homepage' is not specified in the environment."},
      {3020, nullptr, "There is(are) construction error(s) in the template."},
      {3025, nullptr, "Access to template denied.<br>You must be logged in to use this template."},
      {3026, "bob", "Failed to connect to the database. 'userid(bob)' or 'passwd' is incorrect."},
      {3027, nullptr, "Failed to end database session"},
      {3028, nullptr, "Failed to access logoutpage file"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(System::getMessage(c.id, c.argument)), c.expected) << c.id;
  // The wording of these two is left open. Both failure texts of getMessage begin with "Failed
  // to", so its absence shows that a message was found.
  for (int id : {3, 4}) {
    std::string message = text(System::getMessage(id));
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find("Failed to"), std::string::npos) << id;
  }
  // No number in the range may be without a message. This comparison would not notice a catalogue
  // that failed to load, but the exact texts above would.
  for (int id = 3000; id <= 3028; ++id) {
    EXPECT_NE(text(System::getMessage(id)), "Failed to read message " + std::to_string(id));
  }
}

// Everything after the fourth tab: the text, which may hold tabs itself.
std::string textField(const std::string& line) {
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    at = line.find('\t', at);
    if (at == std::string::npos) return "<none>";
    at += 1;
  }
  return line.substr(at);
}

class SystemEventLogTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // The order of these members matters: the path is built from dir_, and the variable from the
  // path.
  std::string events_ = dir_.file("events.log");
  ScopedEnv eventLog_{"MORVANE_EVENTLOG", events_.c_str()};
};

// Runs in a process of its own: before any event source is opened, reports go nowhere.
TEST_F(SystemEventLogTest, DISABLED_NothingBeforeASourceIsOpened) {
  System::reportInformation("lost");
  System::reportError("lost too");
  // A report without a source is dropped, not saved up: the file is not even created, and after
  // opening it holds the one line "kept".
  EXPECT_FALSE(std::filesystem::exists(events_));
  System::openEventLog(String("Morvane"));
  System::reportInformation("kept");
  EXPECT_EQ(readLines(events_).size(), 1u);
}

TEST_F(SystemEventLogTest, NothingBeforeASourceIsOpenedInANewProcess) {
  // An event source opened by an earlier test stays open in the process, so only a new one can
  // show the state before. The string must follow any renaming of the suite or the test.
  EXPECT_EQ(runTestInFreshProcess("SystemEventLogTest.DISABLED_NothingBeforeASourceIsOpened"), 0);
}

// Runs in a process of its own: the catalogue's failure is reported once per process.
TEST_F(SystemEventLogTest, DISABLED_AMissingCatalogueIsNamedInOneErrorEvent) {
  System::openEventLog(String("Morvane"));
  const std::string missing = dir_.file("none.cat");
  System::setMessageDll(missing.c_str());
  // Two different messages are asked for, so the single event below shows that the report is
  // limited per process and not per message number.
  EXPECT_EQ(text(System::getMessage(3)), "Failed to load Message DLL");
  EXPECT_EQ(text(System::getMessage(4)), "Failed to load Message DLL");
  std::vector<std::string> lines = readLines(events_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\tMorvane\tError\t1\tCannot open the message catalogue " + missing),
            std::string::npos)
      << lines[0];
}

TEST_F(SystemEventLogTest, AMissingCatalogueIsNamedInOneErrorEventInANewProcess) {
  EXPECT_EQ(runTestInFreshProcess("SystemEventLogTest.DISABLED_AMissingCatalogueIsNamedInOneErrorEvent"), 0);
}

TEST_F(SystemEventLogTest, EventsAreLinesOfTheirFile) {
  System::openEventLog(String("MorvaneTest"));
  // What a report does to its text: line ends at the end are dropped, one inside becomes a space
  // so that an event stays one line, and null is written as "<NULL>".
  System::reportInformation("The Morvane dispatcher has started.\r\n");
  System::reportError("first line\nsecond line");
  System::reportInformation(nullptr);
  // Opening another source changes the name for the reports that follow; the three lines already
  // written keep theirs.
  System::openEventLog(String("Other"));
  // Percent signs must come through as they are, which shows that the text is not used as a
  // format. The tab stays too, although tabs separate the fields.
  System::reportError("100% %s\tdone");

  std::vector<std::string> lines = readLines(events_);
  ASSERT_EQ(lines.size(), 4u);
  struct Expected {
    const char* source;
    const char* type;
    const char* id;
    const char* text;
  } expected[] = {
      {"MorvaneTest", "Information", "2", "The Morvane dispatcher has started."},
      {"MorvaneTest", "Error", "1", "first line second line"},
      {"MorvaneTest", "Information", "2", "<NULL>"},
      {"Other", "Error", "1", "100% %s\tdone"},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::vector<std::string> fields = splitAt(lines[i], '\t');
    // At least five, not exactly five: the tab in the last event's text splits that line into six
    // parts.
    ASSERT_GE(fields.size(), 5u) << lines[i];
    EXPECT_TRUE(readCDate(fields[0], kLogDate).has_value()) << fields[0];
    EXPECT_EQ(fields[1], expected[i].source);
    EXPECT_EQ(fields[2], expected[i].type);
    EXPECT_EQ(fields[3], expected[i].id);
    EXPECT_EQ(textField(lines[i]), expected[i].text);
  }
}

TEST_F(SystemEventLogTest, ConcurrentWritersLeaveWholeLines) {
  // The source is opened before the children start, so both inherit it and write to the same file.
  System::openEventLog(String("Morvane"));
  constexpr int kEvents = 500;
  const std::string padding(200, 'p');
  auto writer = [&](const char* who) {
    // The name is captured by value because the outer lambda's parameter is gone once it returns.
    // The padding can be held by reference, as it lives until the end of the test.
    return [&, who] {
      for (int i = 0; i < kEvents; ++i) System::reportInformation((std::string(who) + padding).c_str());
      return 0;
    };
  };
  // Both children are started before either is waited for, so that their writes can overlap.
  TestChild first(writer("a"));
  TestChild second(writer("b"));
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
  std::vector<std::string> lines = readLines(events_);
  ASSERT_EQ(lines.size(), 2u * kEvents);
  int a = 0, b = 0;
  for (const std::string& line : lines) {
    std::vector<std::string> fields = splitAt(line, '\t');
    ASSERT_EQ(fields.size(), 5u) << line;
    // A line mixed from both writers would equal neither text, so the two counts would fall short
    // of 500 even if the number of lines were right.
    if (fields[4] == "a" + padding) ++a;
    if (fields[4] == "b" + padding) ++b;
  }
  EXPECT_EQ(a, kEvents);
  EXPECT_EQ(b, kEvents);
}

}  // namespace
