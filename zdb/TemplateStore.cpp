// Stored templates.
#include "zdb/TemplateStore.h"

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/SqlStatement.h"
#include "zdb/TemplateRenderer.h"
#include "zdb/WriteTransaction.h"
#include "zdbclient.h"

namespace zdb {

void putTemplate(Database& db, const std::string& name, const std::string& text, bool isPublic) {
  if (!isTemplateName(name)) {
    throw Error(ZDB_E_ARGUMENT, "\"" + name + "\" is no template name: " + kTemplateNameRule + ".");
  }
  if (std::optional<std::string> problem = templateCompileError(text)) {
    throw Error(ZDB_E_TEMPLATE, "The template " + name + " does not compile: " + *problem + ".");
  }
  WriteTransaction transaction(db);
  SqlStatement put(db.handle(), "INSERT OR REPLACE INTO templates(name, public, body) VALUES (?, ?, ?)");
  put.bind(1, name).bind(2, int64_t{isPublic ? 1 : 0}).bind(3, text).run();
  transaction.commit();
}

std::optional<TemplateRecord> findTemplate(Database& db, const std::string& name) {
  SqlStatement find(db.handle(), "SELECT public, body FROM templates WHERE name = ?");
  find.bind(1, name);
  if (!find.step()) return std::nullopt;
  return TemplateRecord{name, find.integer(0) != 0, find.text(1)};
}

std::optional<bool> templateIsPublic(Database& db, const std::string& name) {
  SqlStatement find(db.handle(), "SELECT public FROM templates WHERE name = ?");
  find.bind(1, name);
  if (!find.step()) return std::nullopt;
  return find.integer(0) != 0;
}

std::vector<TemplateRecord> listTemplates(Database& db) {
  std::vector<TemplateRecord> templates;
  SqlStatement list(db.handle(), "SELECT name, public FROM templates ORDER BY name");
  while (list.step()) templates.push_back(TemplateRecord{list.text(0), list.integer(1) != 0, std::string()});
  return templates;
}

void removeTemplate(Database& db, const std::string& name) {
  WriteTransaction transaction(db);
  SqlStatement remove(db.handle(), "DELETE FROM templates WHERE name = ?");
  remove.bind(1, name).run();
  if (sqlite3_changes(db.handle()) == 0) throw Error(ZDB_E_NOT_FOUND, "There is no template " + name + ".");
  transaction.commit();
}

}  // namespace zdb
