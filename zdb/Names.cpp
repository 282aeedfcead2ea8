// Checks of the database's names.
#include "zdb/Names.h"

namespace zdb {
namespace {

// Decides whether a string has the form of a name, by scanning its bytes without locale or shared
// state. Each single-name check caps the length at 255 bytes, and splitObjectReference applies the
// class and id checks to its two parts. The rule texts repeat the checks in words for error
// messages, so the two have to change together.
constexpr size_t kMaxName = 255;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
// Takes unsigned char because a signed char would make bytes from 0x80 up negative, and UTF-8 text
// would count as control characters.
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool isClassWord(std::string_view word) {
  if (word.empty() || !isLetter(word[0])) return false;
  for (char c : word) {
    if (!isWordChar(c)) return false;
  }
  return true;
}

}  // namespace

const char kClassNameRule[] =
    "a class name is two or more words joined by \"::\", each a letter followed by letters, digits and \"_\"";
const char kObjectIdRule[] = "an object id is made of letters, digits and \"_\"";
const char kAttributeNameRule[] =
    "an attribute name is a letter or \"_\" followed by letters, digits and \"_\", and not oid, content_type "
    "or content_length";
const char kTemplateNameRule[] = "a template name is 1 to 255 characters without control characters";
const char kUserIdRule[] = "a user id is 1 to 255 characters without blanks or control characters";

bool isClassName(std::string_view name) {
  if (name.size() > kMaxName) return false;
  int words = 0;
  size_t start = 0;
  // "Shop::" yields an empty second word and fails, while "Shop" passes the word test but ends
  // with a count of one.
  while (true) {
    size_t sep = name.find("::", start);
    std::string_view word =
        name.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (!isClassWord(word)) return false;
    words++;
    if (sep == std::string_view::npos) break;
    start = sep + 2;
  }
  return words >= 2;
}

bool isObjectId(std::string_view id) {
  if (id.empty() || id.size() > kMaxName) return false;
  for (char c : id) {
    if (!isWordChar(c)) return false;
  }
  return true;
}

// "Shop::Product::p42" splits at position 13, whereas "Shop::p42" fails because "Shop" alone is no
// class name. The outputs are written only after both parts pass.
bool splitObjectReference(std::string_view oid, std::string& className, std::string& id) {
  size_t sep = oid.rfind("::");
  if (sep == std::string_view::npos) return false;
  std::string_view cls = oid.substr(0, sep);
  std::string_view own = oid.substr(sep + 2);
  if (!isClassName(cls) || !isObjectId(own)) return false;
  className.assign(cls);
  id.assign(own);
  return true;
}

bool isAttributeName(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return false;
  if (!isLetter(name[0]) && name[0] != '_') return false;
  for (char c : name) {
    if (!isWordChar(c)) return false;
  }
  return name != "oid" && name != "content_type" && name != "content_length";
}

bool isTemplateName(std::string_view name) {
  if (name.empty() || name.size() > kMaxName) return false;
  for (char c : name) {
    if (isControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool isUserId(std::string_view id) {
  if (id.empty() || id.size() > kMaxName) return false;
  for (char c : id) {
    // A tab is already refused as a control character, which leaves the space as the one blank to
    // test for.
    if (isControl(static_cast<unsigned char>(c)) || c == ' ') return false;
  }
  return true;
}

}  // namespace zdb
