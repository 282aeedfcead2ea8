// Owning tables of value lists.
#include "frontend/ValueLists.h"

#include <memory>

void ValueLists::append(PropertyList<List<String>>& table, const char* name, const String& value) {
  List<String>* values = table.get(name);
  // The table keeps only the pointer, so the new list lives until clear deletes it.
  if (values == nullptr) values = table.set(name, new List<String>());
  values->append(new String(value));
}

void ValueLists::clear(PropertyList<List<String>>& table) {
  std::unique_ptr<List<const char>> names = table.keys();
  for (bool more = names->first(); more; more = names->next()) {
    List<String>* values = table.get(names->current());
    for (bool value = values->first(); value; value = values->next()) delete values->current();
    delete values;
  }
  // Names are removed in a second pass, once each list has been looked up and deleted; until then
  // the table still holds pointers to deleted lists.
  for (bool more = names->first(); more; more = names->next()) table.remove(names->current());
}
