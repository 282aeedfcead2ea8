// The forms of the names the database keeps: class names, object ids and references, attribute names,
// template names and user ids.
#ifndef MORVANE_ZDB_NAMES_H
#define MORVANE_ZDB_NAMES_H

#include <string>
#include <string_view>

namespace zdb {

// The class whose methods the connection server calls; it holds no objects.
constexpr std::string_view kTemplateClass = "Morvane::HTML_Template";

// Two or more words joined by "::", each word a letter followed by letters, digits and "_": "Shop::Product".
bool isClassName(std::string_view name);

// Letters, digits and "_", at least one: "p42".
bool isObjectId(std::string_view id);

// Splits "Shop::Product::p42" at its last "::" into a class name and an id; false when either part is not of
// its form.
bool splitObjectReference(std::string_view oid, std::string& className, std::string& id);

// A letter or "_" followed by letters, digits and "_", other than the names every object shows on its own
// (oid, content_type, content_length).
bool isAttributeName(std::string_view name);

// 1 to 255 bytes without control characters.
bool isTemplateName(std::string_view name);

// 1 to 255 bytes, none of them blank or a control character.
bool isUserId(std::string_view id);

// What each form is, for messages.
extern const char kClassNameRule[];
extern const char kObjectIdRule[];
extern const char kAttributeNameRule[];
extern const char kTemplateNameRule[];
extern const char kUserIdRule[];

}  // namespace zdb

#endif  // MORVANE_ZDB_NAMES_H
