// The settings table against what depends on it from outside the code: the administrator's guide
// (docs/environments.md) must state every key with the table's default, unit and range and name no other, its
// examples must do what they say when run through the real mvimpenv, and the import tool must store exactly
// the keys it has always stored.
#include "lib/SettingTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/Config.h"
#include "lib/ServerConfig.h"
#include "lib/tests/EnvironmentTestSupport.h"

namespace {

std::string guide() { return readWholeFile(std::string(MORVANE_SOURCE_DIR) + "/docs/environments.md"); }

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

int headingLevel(const std::string& line) {
  std::size_t hashes = line.find_first_not_of('#');
  return hashes != std::string::npos && hashes > 0 && line[hashes] == ' ' ? static_cast<int>(hashes) : 0;
}

// The lines of the guide's section titled heading, up to the next heading of the same or a higher level.
std::vector<std::string> section(const std::string& heading) {
  std::vector<std::string> result;
  bool inside = false;
  for (const std::string& line : linesOf(guide())) {
    int level = headingLevel(line);
    if (inside && level > 0 && level <= headingLevel(heading)) break;
    if (inside) result.push_back(line);
    if (line == heading) inside = true;
  }
  return result;
}

// A key as the guide's key tables state it.
struct GuideKey {
  std::string defaultText;
  std::string meaning;
  bool serverTable;  // in the table of the server environment's own keys
};

// The keys of the tables in "## The keys": the first cell names one key or several ("`userid`, `passwd`"),
// the second gives their default. The second table holds the server environment's own keys.
std::map<std::string, GuideKey> guideKeys() {
  std::map<std::string, GuideKey> keys;
  int tablesSeen = 0;
  bool inTable = false;
  for (const std::string& line : section("## The keys")) {
    if (!startsWith(line, "|")) {
      inTable = false;
      continue;
    }
    if (!inTable) ++tablesSeen;
    inTable = true;
    if (!startsWith(line, "| `")) continue;  // the heading row and the rule below it
    std::size_t firstEnd = line.find(" | ");
    std::size_t secondEnd = line.find(" | ", firstEnd + 3);
    std::string names = line.substr(2, firstEnd - 2);
    std::string defaultText = line.substr(firstEnd + 3, secondEnd - firstEnd - 3);
    std::string meaning = line.substr(secondEnd + 3);
    for (std::size_t open = names.find('`'); open != std::string::npos; open = names.find('`', open)) {
      std::size_t close = names.find('`', open + 1);
      keys[names.substr(open + 1, close - open - 1)] = {defaultText, meaning, tablesSeen == 2};
      open = close + 1;
    }
  }
  return keys;
}

// One example of the guide's "## Examples": a file, and the mvimpenv command that stores it, if any.
struct Example {
  std::string title;
  std::string content;
  std::vector<std::string> command;  // the words after "mvimpenv"; empty when the file is used as it is
};

// Each "### " subsection of the examples: its indented lines are the file, except one starting with
// "mvimpenv ", which is the command.
std::vector<Example> guideExamples() {
  std::vector<Example> examples;
  for (const std::string& line : section("## Examples")) {
    if (startsWith(line, "### ")) {
      examples.push_back({line.substr(4), "", {}});
    } else if (!examples.empty() && startsWith(line, "    ")) {
      std::string text = line.substr(4);
      if (startsWith(text, "mvimpenv ")) {
        std::istringstream words(text.substr(9));
        for (std::string word; words >> word;) examples.back().command.push_back(word);
      } else {
        examples.back().content += text + "\n";
      }
    }
  }
  return examples;
}

// The settings of an environment file's text, names in lower case as the registry keeps them.
std::map<std::string, std::string> settingsOf(const std::string& content, const std::string& scratch) {
  std::string path = writeWholeFile(scratch + "/example.env", content);
  EnvironmentFile file;
  EXPECT_TRUE(file.open(path.c_str()));
  std::map<std::string, std::string> settings;
  while (file.readLine()) {
    if (file.recognise() != EnvironmentFile::SettingLine) continue;
    std::string name = file.name();
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    settings[name] = file.value();
  }
  return settings;
}

// The name mvimpenv stores an environment under: "public" and "default" in lower case, others as given.
std::string storedName(const std::string& name) {
  switch (Config::kindOf(name.c_str())) {
    case Config::PublicKind:
      return "public";
    case Config::DefaultKind:
      return "default";
    default:
      return name;
  }
}

TEST(SettingTableTest, GuideStatesEveryKeyWithItsDefaultAndNoOther) {
  std::map<std::string, GuideKey> documented = guideKeys();
  ASSERT_FALSE(documented.empty()) << "the guide's key tables were not found";
  for (const Setting& row : settingTable()) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(documented.count(row.name), 1u) << "the guide does not state the key";
    const GuideKey& key = documented.at(row.name);
    EXPECT_EQ(key.defaultText, settingDefault(row));
    EXPECT_EQ(key.serverTable, row.kinds == kServerOnly)
        << "the server environment's own keys, and only they, stand in the second table";
    if (row.olderNameOf) continue;  // its meaning is the newer name's
    if (row.unit != nullptr) {
      EXPECT_NE(key.meaning.find(row.unit), std::string::npos) << key.meaning;
    }
    if (row.lowest != INT_MIN) {
      std::string range = std::to_string(row.lowest) + " to " + std::to_string(row.highest);
      EXPECT_NE(key.meaning.find(range), std::string::npos) << key.meaning;
    }
  }
  for (const auto& [name, key] : documented) {
    EXPECT_NE(findSetting(name.c_str()), nullptr) << "the guide names " << name << ", which the table lacks";
  }
}

// Each example the guide stores with mvimpenv keeps every key it sets, without a message; the server
// environment's file sets only keys of the server environment.
TEST(SettingTableTest, GuideExamplesDoWhatTheySay) {
  std::vector<Example> examples = guideExamples();
  ASSERT_GE(examples.size(), 4u) << "the guide's examples were not found";
  for (const Example& example : examples) {
    SCOPED_TRACE(example.title);
    OwnInstallation installation;
    std::map<std::string, std::string> settings = settingsOf(example.content, installation.root());
    ASSERT_FALSE(settings.empty());
    if (example.command.empty()) {
      writeWholeFile(installation.libPath(ServerConfig::FileName), example.content);
      ServerConfig server;
      server.load();
      for (const auto& [name, value] : settings) {
        const Setting* row = findSetting(name.c_str());
        ASSERT_NE(row, nullptr) << name;
        EXPECT_NE(row->kinds & kindBit(Config::ServerKind), 0u) << name;
        ASSERT_NE(server.get(name.c_str()), nullptr) << name;
        EXPECT_EQ(server.get(name.c_str())->text(), value);
      }
      continue;
    }

    std::vector<std::string> arguments = example.command;
    ASSERT_EQ(arguments.size(), 4u);
    ASSERT_EQ(arguments[0], "-f");
    ASSERT_EQ(arguments[2], "-r");
    arguments[1] = writeWholeFile(installation.path(arguments[1]), example.content);
    ProgramResult run = runTool("mvimpenv", arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << "mvimpenv dropped a key or missed a mandatory one";
    std::vector<std::string> stored =
        storedEnvironment(Config::kindOf(arguments[3].c_str()), storedName(arguments[3]).c_str());
    for (const auto& [name, value] : settings) {
      EXPECT_TRUE(std::find(stored.begin(), stored.end(), name + "=" + value) != stored.end())
          << name << " is not stored";
    }
  }
}

// The keys the import tool has always stored in an application, public or default environment; it reports
// and drops every other.
TEST(SettingTableTest, ImportStoresTheKeysItAlwaysHas) {
  const std::vector<std::string> stored = {"homepage",      "dbname",          "dbenvfile",     "acslog",
                                           "idletimeout",   "busytimeout",     "timeout",       "userid",
                                           "passwd",        "protocolversion", "acsloglevel",   "errorlog",
                                           "errorloglevel", "debuglog",        "debugloglevel", "logoutpage"};
  const std::vector<std::string> dropped = {
      "reloadafter",       "publicidletimeout", "maxlinelength",        "readtimeout",
      "sessidtimeout",     "maxpasswordchecks", "dbconnecttimeout",     "dbstatementtimeout",
      "loginfailuresfree", "loginfaildelay",    "loginfaildelaymax",    "loginfailmemory",
      "maxconnection",     "serverlog",         "numberpublicsessions", "maxpublicsessions",
      "publichandoutwait", "maxpeersessions",   "serverloglevel",       "metricsaddress"};
  std::string content;
  std::string report;
  for (const Setting& row : settingTable()) content += std::string(row.name) + " = 7\n";
  for (const std::string& name : dropped) report += name + " = 7\n";
  for (const std::string& name : dropped)
    report += "Not stored: \"" + name + "\" is no setting of this environment's kind\n";

  for (const char* name : {"sales", "public", "default"}) {
    SCOPED_TRACE(name);
    OwnInstallation installation;
    std::string file = writeWholeFile(installation.path("all.env"), content);
    ProgramResult run = runTool("mvimpenv", {"-f", file, "-r", name});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, report);
    std::vector<std::string> expected;
    for (const std::string& key : stored) expected.push_back(key + "=7");
    std::vector<std::string> actual = storedEnvironment(Config::kindOf(name), storedName(name).c_str());
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    EXPECT_EQ(actual, expected);
  }
}

}  // namespace
