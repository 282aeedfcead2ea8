// Finding a misplaced closing tag. The tags are found as the Mustache parser finds them: "{{" and "}}" unless
// a
// "{{=<% %>=}}" tag sets other delimiters, "{{{name}}}" with the braces' own end, and the kind of a tag in
// the first character of its trimmed contents.
#include "zdb/TemplateSections.h"

#include <cctype>
#include <vector>

namespace zdb {
namespace {

std::string trim(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start]))) start++;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1]))) end--;
  return text.substr(start, end - start);
}

bool isDelimiter(const std::string& delimiter) {
  if (delimiter.empty()) return false;
  for (char c : delimiter) {
    if (c == '=' || std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Reads "=begin end=" into begin and end; false for a tag that sets no valid delimiters.
bool readDelimiters(const std::string& contents, std::string& begin, std::string& end) {
  if (contents.size() < 5 || contents.back() != '=') return false;
  const std::string pair = trim(contents.substr(1, contents.size() - 2));
  const size_t space = pair.find(' ');
  if (space == std::string::npos) return false;
  const size_t second = pair.find_first_not_of(' ', space + 1);
  if (second == std::string::npos) return false;
  std::string newBegin = pair.substr(0, space), newEnd = pair.substr(second);
  if (!isDelimiter(newBegin) || !isDelimiter(newEnd)) return false;
  begin = std::move(newBegin);
  end = std::move(newEnd);
  return true;
}

}  // namespace

std::optional<std::string> misplacedClosingTag(const std::string& text) {
  std::string begin = "{{", end = "}}";
  std::vector<std::string> open;
  for (size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
    const size_t tagStart = at;
    size_t contentStart = tagStart + begin.size();
    const bool braces = begin == "{{" && end == "}}";
    const bool triple = braces && contentStart < text.size() && text[contentStart] == '{';
    if (triple) contentStart++;
    const std::string tagEnd = triple ? "}}}" : end;
    const size_t contentEnd = text.find(tagEnd, contentStart);
    if (contentEnd == std::string::npos) return std::nullopt;
    at = contentEnd + tagEnd.size();
    const std::string contents = trim(text.substr(contentStart, contentEnd - contentStart));
    if (!contents.empty() && contents[0] == '=') {
      if (!readDelimiters(contents, begin, end)) return std::nullopt;
      continue;
    }
    if (triple || contents.empty()) continue;
    if (contents[0] == '#' || contents[0] == '^') {
      open.push_back(trim(contents.substr(1)));
    } else if (contents[0] == '/') {
      const std::string name = trim(contents.substr(1));
      if (open.empty()) return std::nullopt;
      if (open.back() != name) {
        return "Misplaced closing tag \"" + name + "\" (the open section is \"" + open.back() + "\") at " +
               std::to_string(tagStart);
      }
      open.pop_back();
    }
  }
  return std::nullopt;
}

}  // namespace zdb
