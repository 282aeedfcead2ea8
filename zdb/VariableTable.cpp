// Session variables with undo.
#include "zdb/VariableTable.h"

#include "zdb/Error.h"
#include "zdbclient.h"

namespace zdb {

// Keeps the session's variables beside a journal of what each changed name held before its first
// change. The mutators call remember before they touch the map, and undoChanges puts the
// remembered states back. Whoever runs a batch of changes must end it with keepChanges or
// undoChanges, or the next undo reaches back into it.
const Variable* VariableTable::find(const std::string& name) const {
  auto found = variables_.find(name);
  return found == variables_.end() ? nullptr : &found->second;
}

void VariableTable::declare(const std::string& name, const ZstType& type) {
  if (const Variable* old = find(name)) {
    throw Error(ZDB_E_NAME, "The variable " + name + " is already declared (as " + old->type.name() + ").");
  }
  remember(name);
  variables_.emplace(name, Variable{type, ZstValue{}});
}

void VariableTable::assign(const std::string& name, ZstValue value) {
  auto found = variables_.find(name);
  if (found == variables_.end())
    throw Error(ZDB_E_NAME, "There is no variable " + name + " (declare it first).");
  // remember only reads variables_, so found stays valid.
  remember(name);
  found->second.value = std::move(value);
}

void VariableTable::remove(const std::string& name) {
  if (find(name) == nullptr) throw Error(ZDB_E_NAME, "There is no variable " + name + " to undefine.");
  remember(name);
  variables_.erase(name);
}

void VariableTable::clear() {
  for (const auto& entry : variables_) remember(entry.first);
  variables_.clear();
}

void VariableTable::keepChanges() {
  journal_.clear();
  remembered_.clear();
}

void VariableTable::undoChanges() {
  for (auto entry = journal_.rbegin(); entry != journal_.rend(); ++entry) {
    if (entry->second) {
      variables_[entry->first] = std::move(*entry->second);
    } else {
      // No old value means the name was undeclared.
      variables_.erase(entry->first);
    }
  }
  keepChanges();
}

void VariableTable::remember(const std::string& name) {
  // Only a name's first change counts: for x going 1, 2, 3 the journal holds 1.
  if (!remembered_.insert(name).second) return;
  const Variable* old = find(name);
  journal_.emplace_back(name, old ? std::optional<Variable>(*old) : std::nullopt);
}

}  // namespace zdb
