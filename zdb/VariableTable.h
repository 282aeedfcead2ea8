// The variables of a session, with a journal of the changes a statement text makes, so that a text that fails
// halfway leaves the variables as they were before it.
#ifndef MORVANE_ZDB_VARIABLETABLE_H
#define MORVANE_ZDB_VARIABLETABLE_H

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zdb/ZstValue.h"

namespace zdb {

class VariableTable {
 public:
  const Variable* find(const std::string& name) const;
  const std::map<std::string, Variable>& all() const { return variables_; }

  // Each throws Error(ZDB_E_NAME): declare when the name is taken, assign and remove when it is not declared.
  // A new variable holds NIL.
  void declare(const std::string& name, const ZstType& type);
  void assign(const std::string& name, ZstValue value);
  void remove(const std::string& name);
  void clear();

  // Ends the journal: keepChanges makes the changes since the last end final, undoChanges takes them back.
  void keepChanges();
  void undoChanges();

 private:
  void remember(const std::string& name);

  std::map<std::string, Variable> variables_;
  std::vector<std::pair<std::string, std::optional<Variable>>> journal_;
  std::set<std::string> remembered_;
};

}  // namespace zdb

#endif  // MORVANE_ZDB_VARIABLETABLE_H
