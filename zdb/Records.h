// What the store keeps, as the rest of the database sees it: templates, objects with their attributes, and
// the content type and size of multimedia objects.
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

// How many multimedia objects the store holds, and how many of them are open to public sessions.
struct MediaCount {
  int64_t objects = 0;
  int64_t publicObjects = 0;
};

using Attributes = std::vector<std::pair<std::string, std::string>>;

struct ObjectRecord {
  std::string oid;
  std::string className;
  std::string id;
  Attributes attributes;  // in ascending order of names (bytewise)
  bool isMedia = false;
  std::string contentType;     // media only
  int64_t contentLength = 0;   // media only
  bool mediaIsPublic = false;  // media only: whether public sessions may serve it
};

}  // namespace zdb

#endif  // MORVANE_ZDB_RECORDS_H
