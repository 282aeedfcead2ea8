// Tables from a variable name to a List of String values, as the front end collects them: the table owns its
// lists and their values, which the PropertyList itself never does.
#ifndef MORVANE_FRONTEND_VALUELISTS_H_
#define MORVANE_FRONTEND_VALUELISTS_H_

#include "lib/List.h"
#include "lib/PropertyList.h"
#include "lib/String.h"

class ValueLists {
 public:
  // Appends a copy of value to the list of name, creating the list at the first value.
  static void append(PropertyList<List<String>>& table, const char* name, const String& value);
  // Deletes every value and every list of the table and empties it.
  static void clear(PropertyList<List<String>>& table);
};

#endif  // MORVANE_FRONTEND_VALUELISTS_H_
