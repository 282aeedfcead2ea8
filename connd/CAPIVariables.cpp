// A request's variables as session variables, and the checks of a template and of an object reference
// before they are used. Request values reach statements only quoted, names only when they are plain.
#include <memory>
#include <vector>

#include "connd/CAPIManager.h"
#include "connd/SecretValue.h"
#include "connd/StatementText.h"
#include "lib/Exception.h"
#include "lib/Regexp.h"

namespace {

// One session variable shared by all the Integer checks below. Each group of checks declares it
// again, so it has to be dropped before the next group starts.
constexpr const char* kCheckVariable = "Morvane_check";
constexpr const char* kDropCheck = "undefVar Morvane_check;";
// Splits off the last part of a reference: "Shop::Item::42" gives the class "Shop::Item". At least
// two "::" are needed, so "Item::42" does not match.
constexpr const char* kReferencePattern = "^(.+::.+)::.+$";

// One request value as a string literal.
String literal(const char* value) {
  String text("\"");
  return text.append(*StatementText::quote(value)).append("\"");
}

// The separator stands only between names; one name comes out bare and an empty list gives an
// empty text.
String join(const std::vector<const char*>& names, const char* separator) {
  String text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text.append(separator);
    text.append(names[i]);
  }
  return text;
}

// method(argument) of the database class, as the right side of an assignment.
String call(const char* method, const char* argument) {
  // No semicolon is added, so callers end the statement themselves.
  String text("Morvane::HTML_Template.");
  return text.append(method).append("(").append(literal(argument)).append(")");
}

// assignment of the variable name as the debug log may show it.
String shownAssignment(const char* name, const String& assignment) {
  // Only the value is masked; the name stays, so the log still shows that the variable was set.
  if (!SecretValue::isSecretName(name)) return assignment;
  String shown(name);
  return shown.append("=").append(SecretValue::kMask).append(";");
}

}  // namespace

// Sorts the names by their number of values, then builds one statement in the order declarations,
// NIL, single values, sets. With a = 1, b = x and y, and c empty, it runs: String a, c;String set
// b;c = NIL;a="1";b={"x","y"}; and keeps for later: a=NIL;b=NIL;c=NIL;undefVar a b c ;
void CAPIManager::defineUserVariable(PropertyList<List<String>>* variables) {
  log("define user variable start", kLogText);
  // This return and the one for an empty name list leave pendingUndefine_ as it was.
  if (variables == nullptr) return;
  std::vector<const char*> names;
  std::unique_ptr<List<const char>> keys = variables->keys();
  for (bool more = keys->first(); more; more = keys->next()) {
    // Names enter the statement unquoted, so one that is not plain is left out altogether. The
    // vectors hold bare pointers, so keys and variables must outlive them.
    if (StatementText::isPlainName(keys->current())) names.push_back(keys->current());
  }
  if (names.empty()) return;

  log("define user variable foreach", kLogText);
  std::vector<const char*> singleNames, setNames, nullNames;
  // The assignments as the debug log shows them: a password's value masked.
  std::vector<String> singleAssignments, setAssignments, shownAssignments;
  for (const char* name : names) {
    log("define user variable foreach one", kLogText);
    log("define user variable foreach get value", kLogText);
    String shown("Name = ");
    log(shown.append(name), kLogText);
    List<String>* values = variables->get(name);
    const int count = values == nullptr ? 0 : values->count();
    if (count == 0) {
      log("define user variable foreach value is NULL", kLogText);
      // Goes in both lists: one gives the declaration as a String, the other the NIL assignment.
      singleNames.push_back(name);
      nullNames.push_back(name);
    } else if (count == 1) {
      log("define user variable foreach value is 1 ", kLogText);
      singleNames.push_back(name);
      values->first();
      String assignment(name);
      singleAssignments.push_back(
          assignment.append("=").append(literal(values->current()->text())).append(";"));
      shownAssignments.push_back(shownAssignment(name, singleAssignments.back()));
    } else {
      setNames.push_back(name);
      String assignment(name);
      assignment.append("={");
      int index = 0;
      for (bool more = values->first(); more; more = values->next()) {
        // The index is raised before the comparison, so of three values the first two are followed
        // by a comma and the third closes the set. This relies on count() matching the number of
        // steps of the loop.
        assignment.append(literal(values->current()->text())).append(++index < count ? "," : "};");
      }
      setAssignments.push_back(assignment);
    }
  }
  // Added after the loop so that the log lists singles before sets, as the statement does.
  // setNames and setAssignments run in parallel, one entry for each set.
  for (std::size_t i = 0; i < setAssignments.size(); ++i)
    shownAssignments.push_back(shownAssignment(setNames[i], setAssignments[i]));

  log("define user variable finished data entry", kLogText);
  String statement;
  if (!singleNames.empty()) statement.append("String ").append(join(singleNames, ", ")).append(";");
  // The word set is repeated for each name through the separator: b and d give "String set b, set
  // d;".
  if (!setNames.empty()) statement.append("String set ").append(join(setNames, ", set ")).append(";");
  for (const char* name : nullNames) statement.append(name).append(" = NIL;");
  // Copied before any value is added, so the shown text can start from it and take the masked
  // assignments instead of the real ones.
  const String declarations(statement);
  log("define user variable set single value", kLogText);
  for (const String& assignment : singleAssignments) {
    statement.append(assignment);
    log("define user variable set single value delete", kLogText);
  }
  log("define user variable set delete", kLogText);
  for (const String& assignment : setAssignments) statement.append(assignment);
  String shown(declarations);
  for (const String& assignment : shownAssignments) shown.append(assignment);

  log("define user variable createset undef statement", kLogText);
  auto undefine = std::make_unique<String>();
  for (const char* name : names) undefine->append(name).append("=NIL;");
  undefine->append("undefVar ");
  for (const char* name : names) undefine->append(name).append(" ");
  undefine->append(";");
  // Stored before the statement runs, so that the removal is at hand even if running it throws.
  pendingUndefine_ = std::move(undefine);

  execute(statement.text(), shown.text());
  log(*pendingUndefine_, kLogText);
  log("define user variable end", kLogText);
}

// A private session with nothing pending runs no statement, while a public one always runs at
// least the clearing.
void CAPIManager::undefineUserVariable() {
  if (isPublicSession()) {
    if (pendingUndefine_) {
      pendingUndefine_->append("Session.clear();");
    } else {
      pendingUndefine_ = std::make_unique<String>("Session.clear();");
    }
  }
  if (pendingUndefine_) {
    execute(pendingUndefine_->text());
    // Reset only after the statement ran; if execute() throws, the text is kept for another call.
    pendingUndefine_.reset();
  }
}

// The order is fixed: the existence check declares Morvane_check, which the construction check
// assigns without declaring. The variable is dropped on success and on failure, so that setSelf()
// can declare it again afterwards.
void CAPIManager::checkTemplate(const String* name) {
  log("CAPIManager::checkTemplate", kLogText);
  try {
    checkIsExistTemplate(name);
    log("template does exist.", kLogText);
    checkAccessControl(name);
    log("template is accessible.", kLogText);
    checkConstruction(name);
    log("template is constructed.", kLogText);
    execute(kDropCheck);
  } catch (const Exception& e) {
    log(e.name(), kLogText);
    execute(kDropCheck);
    throw;
  }
}

void CAPIManager::checkIsExistTemplate(const String* name) {
  // Declared in the same text as the check: one statement less for every page.
  String statement("Integer Morvane_check; Morvane_check = ");
  if (execute(statement.append(call("checkIsExistTemplate", name->text())).append(";").text()) != 0) {
    log("check template method error", kLogText);
    readError();
    throw DataBaseException();
  }
  // The method answers 0 for a template that exists. An unreadable result (-1) also ends here, as
  // not existing.
  if (getInteger(kCheckVariable) != 0) {
    log("not exist", kLogText);
    throw TemplateDataNotExistException();
  }
}

bool CAPIManager::checkIsPublic(const char* method, const char* argument) {
  // Uses a variable of its own, because Morvane_check is still declared while checkTemplate() is
  // running.
  String statement("Boolean bPublic; bPublic = ");
  if (execute(statement.append(call(method, argument)).append(";").text()) != 0) {
    log("check public method error", kLogText);
    readError();
    throw DataBaseException();
  }
  const int isPublic = getBoolean("bPublic");
  execute("undefVar bPublic;");
  // A value that cannot be read grants nothing.
  return isPublic > 0;
}

void CAPIManager::checkAccessControl(const String* name) {
  // The session kind is tested first, so a session that is not public costs no statement here.
  if (isPublicSession() && !checkIsPublic("checkIsPublicTemplate", name->text())) {
    log("not public", kLogText);
    throw TemplateAccessDeniedException();
  }
  log("CAPIManager::checkAccessControl::access ok", kLogText);
}

void CAPIManager::checkMediaAccess(const String* oid) {
  if (isPublicSession() && !checkIsPublic("checkIsPublicMedia", oid->text())) {
    log("media not public", kLogText);
    throw TemplateAccessDeniedException();
  }
}

void CAPIManager::checkConstruction(const String* name) {
  // Only assigns: the variable must still be there from checkIsExistTemplate().
  String statement("Morvane_check = Morvane::HTML_Template.getTemplate(");
  statement.append(literal(name->text())).append(").checkConstruction();");
  if (execute(statement.text()) != 0) {
    readError();
    throw DataBaseException();
  }
  if (getInteger(kCheckVariable) != 0) {
    log("construction error", kLogText);
    throw TemplateConstructException();
  }
}

// The statement's status is not looked at; a result that cannot be read arrives as -1 and makes
// the answer false. Note the reversed sense: the database's 0 means yes.
bool CAPIManager::checkConvertString(const char* oid) {
  if (oid == nullptr || *oid == '\0') return false;
  String statement("Integer Morvane_check; Morvane_check = ");
  execute(statement.append(call("checkConvertString", oid)).append(";").text());
  const int value = getInteger(kCheckVariable);
  execute(kDropCheck);
  return value == 0;
}

// Works like checkConvertString(), with 0 as yes, and drops the variable again so that the two can
// run one after the other.
bool CAPIManager::checkIsMMFileSub(const char* oid) {
  if (oid == nullptr || *oid == '\0') return false;
  String statement("Integer Morvane_check; Morvane_check = ");
  execute(statement.append(call("checkIsMMFileSub", oid)).append(";").text());
  const int value = getInteger(kCheckVariable);
  execute(kDropCheck);
  return value == 0;
}

// Leaves self defined on success, and the caller has to drop it, as printTemplate() does. The
// database is asked before the pattern is applied, because the class part is later used as plain
// statement text.
void CAPIManager::setSelf(const String* oid) {
  if (oid == nullptr || !checkConvertString(oid->text())) throw SpecifiedOidErrorException();
  std::unique_ptr<RegexpMatch> reference = Regexp(kReferencePattern).match(*oid);
  if (!reference) {
    log("failed to change OID. 2", kLogText);
    throw SpecifiedOidErrorException();
  }
  // The class part goes in unquoted: the database has just accepted the whole reference.
  const char* className = reference->get(0);
  String statement(className);
  // For "Shop::Item::42" the statement reads: Shop::Item self;self =
  // (Shop::Item)Morvane::HTML_Template.convertToOid("Shop::Item::42"); so self has the object's
  // own class.
  statement.append(" self;self = (").append(className).append(")").append(call("convertToOid", oid->text()));
  if (execute(statement.append(";").text()) != 0) {
    readError();
    throw DataBaseException();
  }
}
