// What the store keeps, as the rest of the database sees it: templates, objects with their attributes, and the
// content type and size of multimedia objects.
#ifndef MORVANE_ZDB_RECORDS_H
#define MORVANE_ZDB_RECORDS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zdb {

struct TemplateRecord {
  std::string name;
  bool isPublic = false;
  std::string text;  // empty in the results of listTemplates
};

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct ObjectRecord {
  std::string oid;
  std::string className;
  std::string id;
  Attributes attributes;  // in ascending order of names (bytewise)
  bool isMedia = false;
  std::string contentType;    // media only
  int64_t contentLength = 0;  // media only
};

}  // namespace zdb

#endif  // MORVANE_ZDB_RECORDS_H
