// Content types by file extension.
#include "zdb/mvdb/ContentTypes.h"

#include <cstring>
#include <map>

namespace mvdb {
namespace {

// Keys are lower case and without the dot, because guessContentType lowers the extension before
// the lookup; a key with a capital letter would never be found. The map is built on the first call
// and shared afterwards.
const std::map<std::string, std::string>& extensions() {
  static const std::map<std::string, std::string> types = {
      {"avi", "video/x-msvideo"},   {"bmp", "image/bmp"},       {"css", "text/css"},
      {"csv", "text/csv"},          {"gif", "image/gif"},       {"gz", "application/gzip"},
      {"htm", "text/html"},         {"html", "text/html"},      {"ico", "image/vnd.microsoft.icon"},
      {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},      {"js", "text/javascript"},
      {"json", "application/json"}, {"mid", "audio/midi"},      {"midi", "audio/midi"},
      {"mov", "video/quicktime"},   {"mp3", "audio/mpeg"},      {"mp4", "video/mp4"},
      {"mpeg", "video/mpeg"},       {"mpg", "video/mpeg"},      {"oga", "audio/ogg"},
      {"ogg", "audio/ogg"},         {"ogv", "video/ogg"},       {"pdf", "application/pdf"},
      {"png", "image/png"},         {"svg", "image/svg+xml"},   {"tar", "application/x-tar"},
      {"tif", "image/tiff"},        {"tiff", "image/tiff"},     {"txt", "text/plain"},
      {"wav", "audio/wav"},         {"webm", "video/webm"},     {"webp", "image/webp"},
      {"xml", "application/xml"},   {"zip", "application/zip"},
  };
  return types;
}

bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$&^_.+-", c) != nullptr;
}

}  // namespace

std::string guessContentType(const std::string& fileName) {
  // Cutting the folders off first keeps a dot in a folder name from counting: "a.png/readme" has
  // no extension.
  size_t slash = fileName.rfind('/');
  std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  size_t dot = base.rfind('.');
  // A leading dot marks a hidden file, not an extension, so ".png" gets the default. "x.tar.gz" is
  // judged by "gz" alone, and "name." looks up an empty extension, which the map lacks.
  if (dot == std::string::npos || dot == 0) return "application/octet-stream";
  std::string extension = base.substr(dot + 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  auto found = extensions().find(extension);
  return found == extensions().end() ? "application/octet-stream" : found->second;
}

bool isContentType(const std::string& type) {
  size_t i = 0;
  // Moves i past the token and tells whether it held at least one character, so "/png" and
  // "image/" both fail.
  auto token = [&] {
    size_t start = i;
    while (i < type.size() && isTokenChar(type[i])) i++;
    return i > start;
  };
  if (!token() || i == type.size() || type[i] != '/') return false;
  i++;
  if (!token()) return false;
  if (i == type.size()) return true;
  // After the subtype only ";" may follow: "text/html; charset=utf-8" passes, "text/html charset"
  // does not.
  if (type[i] != ';') return false;
  for (; i < type.size(); i++) {
    // Parameters are not parsed, only kept to printable ASCII. Bytes from 0x80 up fail either way:
    // they are negative where char is signed and above 0x7e where it is not.
    if (type[i] < 0x20 || type[i] > 0x7e) return false;
  }
  return true;
}

}  // namespace mvdb
