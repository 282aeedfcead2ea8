// Where a template's sections open and close. The Mustache parser pairs a closing tag with whatever section
// is open and only later finds a section whose end does not match, so it names that section's opening tag; a
// writer needs the closing tag that is out of place.
#ifndef MORVANE_ZDB_TEMPLATESECTIONS_H
#define MORVANE_ZDB_TEMPLATESECTIONS_H

#include <optional>
#include <string>

namespace zdb {

// The first closing tag of text that does not close the innermost open section, as a message that ends in
// " at " and the tag's offset; nothing when every closing tag closes its own section (or closes none, or a
// tag is never ended: the parser's own message says that).
std::optional<std::string> misplacedClosingTag(const std::string& text);

}  // namespace zdb

#endif  // MORVANE_ZDB_TEMPLATESECTIONS_H
