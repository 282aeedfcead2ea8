// Reading environment files and the list they are read into.
#include "lib/EnvironmentFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Turns the lines of a settings file into entries of a list that owns their values. readInto()
// repeats three steps in a fixed order: readLine() fetches a piece and counts lines, recognise()
// sorts it and keeps the match behind name() and value(), and put() stores the setting. The two
// functions at the end write the same form and test whether a pair survives it.
constexpr const char* kBlankPattern = "^[ \t]*$";
// The value keeps inner blanks and further equal signs but loses its outer blanks: " dbname = a =
// b " gives "dbname" and "a = b", while "dbname =" does not match.
constexpr const char* kSettingPattern = "^[ \t]*([a-zA-Z]+)[ \t]*=[ \t]*(.*[^ \t\n])[ \t\n]*$";

}  // namespace

SettingList::SettingList() { setCaseMode(IgnoreCase); }

SettingList::~SettingList() {
  auto names = keys();
  for (names->first(); const char* name = names->current(); names->next()) delete get(name);
}

void SettingList::put(const char* name, std::unique_ptr<String> value) {
  // Fetched before set() replaces it and deleted only afterwards; for a new name it is null, which
  // delete ignores.
  String* previous = get(name);
  set(name, value.release());
  delete previous;
}

void SettingList::erase(const char* name) {
  String* value = get(name);
  if (remove(name) != nullptr) delete value;
}

EnvironmentFile::EnvironmentFile() : blank_(kBlankPattern), setting_(kSettingPattern) { line_[0] = '\0'; }

EnvironmentFile::~EnvironmentFile() = default;

bool EnvironmentFile::open(const char* path) {
  line_[0] = '\0';
  match_.reset();
  if (path == nullptr) {
    file_.reset();
    errno = ENOENT;
    return false;
  }
  file_.reset(std::fopen(path, "r"));
  return file_ != nullptr;
}

bool EnvironmentFile::readLine() {
  match_.reset();
  if (file_ == nullptr || std::fgets(line_, LineBufferSize, file_.get()) == nullptr) {
    line_[0] = '\0';
    return false;
  }
  // A line of 3000 characters comes in two pieces; the first, 2047 long, lacks a newline, so the
  // second is not counted.
  if (atLineStart_) lineNumber_++;
  const std::size_t length = std::strlen(line_);
  atLineStart_ = length > 0 && line_[length - 1] == '\n';
  return true;
}

bool EnvironmentFile::failed() const { return file_ != nullptr && std::ferror(file_.get()) != 0; }

EnvironmentFile::LineKind EnvironmentFile::recognise() {
  match_.reset();
  if (line_[0] == '#') return CommentLine;

  // The patterns see the line without its end: "$" matches only at the very end of a text, and files written
  // on other systems end their lines in "\r\n".
  char text[LineBufferSize];
  std::size_t length = std::strlen(line_);
  std::memcpy(text, line_, length + 1);
  if (length > 0 && text[length - 1] == '\n') text[--length] = '\0';
  // Left in place, the "\r" would become the value's last character, since the pattern trims only
  // blanks, tabs and newlines.
  if (length > 0 && text[length - 1] == '\r') text[--length] = '\0';

  if (blank_.match(text) != nullptr) return BlankLine;
  match_ = setting_.match(text);
  return match_ != nullptr ? SettingLine : InvalidLine;
}

const char* EnvironmentFile::name() const { return match_ != nullptr ? match_->get(0) : nullptr; }

const char* EnvironmentFile::value() const { return match_ != nullptr ? match_->get(1) : nullptr; }

void EnvironmentFile::readInto(SettingList& list, std::vector<int>* invalidLines) {
  while (readLine()) {
    const LineKind kind = recognise();
    if (kind == SettingLine) list.put(name(), std::make_unique<String>(value()));
    // Line numbers never fall, so comparing with the last entry is enough to list an overlong line
    // once.
    if (kind == InvalidLine && invalidLines != nullptr &&
        (invalidLines->empty() || invalidLines->back() != lineNumber_))
      invalidLines->push_back(lineNumber_);
  }
}

std::string environmentFileText(const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text;
  for (const auto& [name, value] : values) text += name + " = " + value + "\n";
  return text;
}

bool readsBackFromEnvironmentFile(const std::string& name, const std::string& value) {
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  if (name.empty() || !std::all_of(name.begin(), name.end(), isLetter)) return false;
  // Outer blanks would be trimmed on reading; the empty test comes first because front() and
  // back() need a character.
  if (value.empty() || isBlank(value.front()) || isBlank(value.back())) return false;
  return value.find_first_of("\r\n") == std::string::npos;
}
