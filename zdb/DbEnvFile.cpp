// Reading database environment files.
#include "zdb/DbEnvFile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "zdb/Error.h"
#include "zdb/PostgresModule.h"
#include "zdbclient.h"

namespace zdb {
namespace {

// Turns a database environment file into a DbConfig in two steps: readEnvironmentFile collects the
// lines that parse as "key = value" into a map with lower-case keys, and readDbEnvFile picks the
// settings it knows and checks them. Lines that are no setting and unknown keys are passed over
// silently, so a misspelt key shows only when a required setting is then missing. The checks lean
// on parseLine never giving an empty value.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Splits one line into key and value; false for comments, blank lines and lines that are no setting.
bool parseLine(const std::string& line, std::string& key, std::string& value) {
  if (line.empty() || line[0] == '#') return false;
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  size_t keyStart = i;
  while (i < line.size() && isLetter(line[i])) i++;
  // A key is one run of letters: "busy timeout = 5" stops at the "t" after the blank, where "=" is
  // expected, and is no setting.
  if (i == keyStart) return false;
  key = line.substr(keyStart, i - keyStart);
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  if (i == line.size() || line[i] != '=') return false;
  i++;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
  size_t end = line.size();
  while (end > i && isBlank(line[end - 1])) end--;
  // Trailing blanks are cut first, including the carriage return of files with CRLF line ends. A
  // value with nothing left makes the line no setting, as if the key were absent.
  if (end == i) return false;
  value = line.substr(i, end - i);
  return true;
}

// Gives "/etc" for "/etc/db.env", "/" for "/db.env" and "." for "db.env", so that a slash and a
// file name can be added.
std::string folderOf(const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return file.substr(0, slash);
}

}  // namespace

std::map<std::string, std::string> readEnvironmentFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) {
    throw Error(ZDB_E_CONFIG,
                "Cannot read the database environment file " + file + ": " + std::strerror(errno) + ".");
  }
  std::map<std::string, std::string> settings;
  std::string line;
  while (std::getline(in, line)) {
    std::string key, value;
    // A key given twice keeps its last value, also when the two differ in case.
    if (parseLine(line, key, value)) settings[lower(key)] = value;
  }
  // The loop ends alike at the end of the file and on a read error; only bad() tells them apart,
  // and without it a half-read file would pass for a whole one.
  if (in.bad()) throw Error(ZDB_E_CONFIG, "Cannot read the database environment file " + file + ".");
  return settings;
}

DbConfig readDbEnvFile(const std::string& file) {
  std::map<std::string, std::string> settings = readEnvironmentFile(file);
  DbConfig config;
  config.envFile = file;
  auto backend = settings.find("backend");
  if (backend == settings.end()) {
    throw Error(ZDB_E_CONFIG, "The database environment file " + file +
                                  " does not say \"backend = sqlite\" or \"backend = postgresql\".");
  }
  std::string kind = lower(backend->second);
  if (kind == "sqlite") {
    auto path = settings.find("path");
    if (path == settings.end()) {
      throw Error(ZDB_E_CONFIG, "The database environment file " + file +
                                    " does not name the database file (\"path = FILE\").");
    }
    config.path = path->second[0] == '/' ? path->second : folderOf(file) + "/" + path->second;
  } else if (kind == "postgresql") {
    config.backend = Backend::Postgresql;
    auto conninfo = settings.find("conninfo");
    if (conninfo == settings.end()) {
      throw Error(ZDB_E_CONFIG, "The database environment file " + file +
                                    " does not say where the database is (\"conninfo = ...\").");
    }
    // libpq's own parser judges the conninfo, so the backend is loaded here already.
    if (std::optional<std::string> problem = postgresBackend().conninfoProblem(conninfo->second)) {
      throw Error(ZDB_E_CONFIG,
                  "The database environment file " + file + " gives a conninfo that " + *problem + ".");
    }
    config.conninfo = conninfo->second;
  } else {
    throw Error(ZDB_E_CONFIG, "The database environment file " + file + " names the backend \"" +
                                  backend->second + "\"; this build supports \"sqlite\" and \"postgresql\".");
  }
  auto name = settings.find("name");
  if (name != settings.end()) config.name = name->second;
  auto timeout = settings.find("busytimeout");
  if (timeout != settings.end()) {
    char* end = nullptr;
    errno = 0;
    long seconds = std::strtol(timeout->second.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || seconds < 0 || seconds > 3600) {
      throw Error(ZDB_E_CONFIG, "The database environment file " + file + " gives busytimeout \"" +
                                    timeout->second + "\"; it must be a number of seconds from 0 to 3600.");
    }
    config.busyTimeoutMs = static_cast<int>(seconds * 1000);
  }
  return config;
}

}  // namespace zdb
