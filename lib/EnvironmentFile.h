// Environment files: the text form of an environment, one "name = value" setting a line, read by the server
// environment and the import and convert tools. Also the list such a file (or a registry key) is read into.
#ifndef MORVANE_LIB_ENVIRONMENTFILE_H_
#define MORVANE_LIB_ENVIRONMENTFILE_H_

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lib/Object.h"
#include "lib/PropertyList.h"
#include "lib/Regexp.h"
#include "lib/String.h"

// A property list of settings that compares names ignoring case and owns its values.
class SettingList : public PropertyList<String> {
 public:
  SettingList();
  SettingList(const SettingList&) = delete;
  SettingList& operator=(const SettingList&) = delete;
  ~SettingList() override;

  // Sets name to value; the value it replaces is deleted.
  void put(const char* name, std::unique_ptr<String> value);
  // Removes the entry of name and deletes its value.
  void erase(const char* name);
};

// Reads an environment file line by line and recognises its lines.
class EnvironmentFile : public Object {
 public:
  // A line holds at most LineBufferSize - 1 characters; a longer one is read as several lines.
  static constexpr int LineBufferSize = 2048;

  enum LineKind {
    CommentLine,  // first character "#"
    BlankLine,    // only blanks and tabs
    SettingLine,  // name = value
    InvalidLine,  // anything else
  };

  EnvironmentFile();
  EnvironmentFile(const EnvironmentFile&) = delete;
  EnvironmentFile& operator=(const EnvironmentFile&) = delete;
  ~EnvironmentFile() override;

  // Opens path for reading; false, with errno saying why, when it cannot be opened (ENOENT for null).
  bool open(const char* path);
  // Reads the next line into line(), its newline included when it has one; false at the end of the file or on
  // a read error (failed() tells which).
  bool readLine();
  // The line last read, exactly as it stands in the file.
  const char* line() const { return line_; }
  // The number of the file's line that line() belongs to, counting from 1 (a line too long for one read
  // keeps its number in every piece); 0 before the first read.
  int lineNumber() const { return lineNumber_; }
  // True when reading stopped on an error rather than at the end of the file.
  bool failed() const;

  // Recognises the line last read. A carriage return before its newline counts as part of the line end, as a
  // text-mode read would have it. For a SettingLine, name() and value() give its two parts until the next
  // call.
  LineKind recognise();
  const char* name() const;
  const char* value() const;

  // Reads every remaining line and puts each setting into list; a name set twice keeps its later value. The
  // numbers of the lines that are no setting, comment or blank line go to invalidLines when it is given.
  void readInto(SettingList& list, std::vector<int>* invalidLines = nullptr);

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::unique_ptr<std::FILE, FileCloser> file_;
  char line_[LineBufferSize];
  int lineNumber_ = 0;
  bool atLineStart_ = true;
  Regexp blank_;
  Regexp setting_;
  std::unique_ptr<RegexpMatch> match_;
};

// The text of an environment file that holds values (name, whole text): one "name = value" line each, in
// their order, which readInto reads back to the same values.
std::string environmentFileText(const std::vector<std::pair<std::string, std::string>>& values);
// Whether the line of name and value reads back to that value: a name of letters, and a text without a line
// end that neither is empty nor starts or ends with a blank or a tab.
bool readsBackFromEnvironmentFile(const std::string& name, const std::string& value);

#endif  // MORVANE_LIB_ENVIRONMENTFILE_H_
