// The ZST interpreter: transaction placement, the undo of failed texts, and the statements themselves.
#include "zdb/ZstInterpreter.h"

#include <algorithm>
#include <optional>

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/ObjectStore.h"
#include "zdb/TemplateRenderer.h"
#include "zdb/TemplateStore.h"
#include "zdb/ZstParser.h"
#include "zdbclient.h"

namespace zdb {
namespace {

using Kind = ZstStatement::Kind;

// Runs one statement text as a unit against a session. runZst parses the text, strips the
// transaction statements at its ends, rejects what is not allowed, and frames the store work as a
// new transaction, a savepoint in the open one, or nothing. An Interpreter then executes the body
// over the session's variable table and database. If a statement throws, both the variables and
// the store work of the text are taken back; if all succeed, the transaction state is recorded and
// the variable journal is ended.
bool isTransactionStatement(Kind kind) {
  return kind == Kind::TransactionStart || kind == Kind::TransactionStartRead ||
         kind == Kind::TransactionEnd || kind == Kind::TransactionRollback;
}

// A text for which this is false throughout, such as "Integer a; a = 5;", runs without a
// transaction or savepoint of its own. A method call counts whatever its method.
bool touchesStore(const ZstStatement& s) {
  if (s.kind == Kind::AssignAttribute) return true;
  if (s.kind != Kind::Assign) return false;
  return s.value.kind == ZstExpression::MethodCall || s.value.kind == ZstExpression::AttributeRead;
}

// Whether a statement changes an object or, in a transaction that spans texts, reads one for update.
bool needsWriteLock(const ZstStatement& s) {
  // Used only for a text that opens or continues a transaction; a text on its own goes by whether
  // it assigns an attribute.
  return s.kind == Kind::AssignAttribute ||
         (s.kind == Kind::Assign && s.value.kind == ZstExpression::AttributeRead);
}

// A value with its type; no type for NIL, which fits every variable.
struct Typed {
  std::optional<ZstType> type;
  ZstValue value;
};

std::string describe(const Typed& value) { return value.type ? value.type->withArticle() : "NIL"; }

Typed integerValue(int v) {
  // The alternative is named outright, so the variant's converting constructor has no say in which
  // one is chosen.
  return Typed{ZstType{ZstType::Integer, {}}, ZstValue{std::in_place_type<int>, v}};
}
Typed booleanValue(bool v) {
  return Typed{ZstType{ZstType::Boolean, {}}, ZstValue{std::in_place_type<bool>, v}};
}
Typed stringValue(std::string v) {
  return Typed{ZstType{ZstType::String, {}}, ZstValue{std::in_place_type<std::string>, std::move(v)}};
}

class Interpreter {
 public:
  // lockReads: the text runs in a transaction that may write, so attribute reads lock their object.
  Interpreter(Session& session, bool lockReads)
      : session_(session), variables_(session.variables()), lockReads_(lockReads) {}

  void run(const ZstStatement& s) {
    switch (s.kind) {
      case Kind::Declare:
        // Declarators take effect from left to right: "Integer a, a;" declares the first and
        // throws at the second, and the journal then removes the first.
        for (const ZstDeclarator& d : s.declarators) variables_.declare(d.name, d.type);
        return;
      case Kind::Assign:
        assign(s);
        return;
      case Kind::AssignAttribute:
        assignAttribute(s);
        return;
      case Kind::Undefine:
        for (const std::string& name : s.names) variables_.remove(name);
        return;
      case Kind::SessionClear:
        variables_.clear();
        return;
      default:
        return;  // transaction statements are handled around the body
    }
  }

 private:
  const Variable& variable(const std::string& name) {
    const Variable* found = variables_.find(name);
    if (found == nullptr) throw Error(ZDB_E_NAME, "There is no variable " + name + " (declare it first).");
    return *found;
  }

  // The result refers into the variable table, so it must be copied if the variable may change
  // while it is in use.
  const ObjectRef& object(const std::string& name) {
    const Variable& v = variable(name);
    if (v.type.kind != ZstType::Object) {
      throw Error(ZDB_E_TYPE, "The variable " + name + " is " + v.type.withArticle() + ", not an object.");
    }
    if (std::holds_alternative<std::monostate>(v.value))
      throw Error(ZDB_E_TYPE, "The variable " + name + " is NIL.");
    return std::get<ObjectRef>(v.value);
  }

  void assign(const ZstStatement& s) {
    // Looked up before the right side is evaluated, so an undeclared target is reported ahead of
    // anything the expression would throw.
    ZstType target = variable(s.target).type;
    Typed value = evaluate(s.value);
    // NIL skips the check. The variable keeps its declared type, since the table replaces only the
    // value.
    if (value.type && !(*value.type == target)) {
      throw Error(ZDB_E_TYPE, "Cannot assign " + describe(value) + " to the " + target.name() + " variable " +
                                  s.target + ".");
    }
    variables_.assign(s.target, std::move(value.value));
  }

  void assignAttribute(const ZstStatement& s) {
    ObjectRef target = object(s.target);
    if (!isAttributeName(s.attribute)) {
      throw Error(ZDB_E_NAME, "\"" + s.attribute + "\" is no attribute name: " + kAttributeNameRule + ".");
    }
    Typed value = evaluate(s.value);
    if (value.type && value.type->kind != ZstType::String) {
      throw Error(ZDB_E_TYPE, "An attribute holds a String or NIL, not " + describe(value) + ".");
    }
    // NIL goes to writeAttribute as an empty optional, which keeps it distinct from an empty
    // String.
    std::optional<std::string> text;
    if (value.type) text = std::get<std::string>(value.value);
    writeAttribute(session_.db(), target.oid, s.attribute, text);
  }

  // A result with a type always holds a value of that type; NIL variables and attributes without a
  // value come back with no type. Callers rely on this when they check the type and then call
  // std::get.
  Typed evaluate(const ZstExpression& e) {
    switch (e.kind) {
      case ZstExpression::Nil:
        return Typed{};
      case ZstExpression::True:
        return booleanValue(true);
      case ZstExpression::False:
        return booleanValue(false);
      case ZstExpression::IntegerLiteral:
        return integerValue(e.integer);
      case ZstExpression::StringLiteral:
        return stringValue(e.text);
      case ZstExpression::SetLiteral: {
        std::vector<std::string> elements;
        // Drops duplicates but keeps the order of first appearance: {"b", "a", "b"} becomes b, a.
        for (const std::string& element : e.elements) {
          if (std::find(elements.begin(), elements.end(), element) == elements.end())
            elements.push_back(element);
        }
        return Typed{ZstType{ZstType::StringSet, {}},
                     ZstValue{std::in_place_type<Strings>,
                              std::make_shared<const std::vector<std::string>>(elements)}};
      }
      case ZstExpression::VariableRef: {
        const Variable& v = variable(e.name);
        // The declared type is dropped here, so a NIL Integer variable can be assigned to a String
        // variable.
        if (std::holds_alternative<std::monostate>(v.value)) return Typed{};
        return Typed{v.type, v.value};
      }
      case ZstExpression::AttributeRead: {
        ObjectRef source = object(e.name);
        if (!isAttributeName(e.attribute)) {
          throw Error(ZDB_E_NAME,
                      "\"" + e.attribute + "\" is no attribute name: " + kAttributeNameRule + ".");
        }
        // With lockReads_ set, the transaction may outlive this text, and a value read now can
        // decide a write in a later one.
        std::optional<std::string> text = session_.db().readAttribute(source.oid, e.attribute, lockReads_);
        if (!text) return Typed{};
        return stringValue(*text);
      }
      case ZstExpression::MethodCall:
        return call(e);
    }
    return Typed{};
  }

  // Gives the text a method works on. For a variable argument, e.text is the variable's name,
  // which must be a String and not NIL; otherwise e.text is the argument itself.
  std::string argument(const ZstExpression& e) {
    if (!e.argumentIsVariable) return e.text;
    const Variable& v = variable(e.text);
    if (v.type.kind != ZstType::String) {
      throw Error(ZDB_E_TYPE, "The argument of " + e.method + " must be a String; " + e.text + " is " +
                                  v.type.withArticle() + ".");
    }
    if (std::holds_alternative<std::monostate>(v.value))
      throw Error(ZDB_E_TYPE, "The variable " + e.text + " is NIL.");
    return std::get<std::string>(v.value);
  }

  Typed call(const ZstExpression& e) {
    Database& db = session_.db();
    std::string arg = argument(e);
    Typed result;
    if (e.method == "getTemplate") {
      std::optional<TemplateRecord> record = db.findTemplate(arg);
      if (!record) {
        session_.templates().forget(arg);
        throw Error(ZDB_E_NOT_FOUND, "There is no template \"" + arg + "\".");
      }
      // The check and the page of one get find the same compiled text.
      std::shared_ptr<CompiledTemplate> compiled =
          session_.templates().compiled(arg, std::move(record->text));
      if (e.chained == "checkConstruction") {
        result = integerValue(compiled->compileError() ? 1 : 0);
      } else {
        RenderedPage page = compiled->render(db, arg, templateVariables());
        auto list = std::make_shared<std::vector<std::string>>();
        list->reserve(page.pieces.size() + 1);
        list->push_back(std::move(page.statusLine));
        for (std::string& piece : page.pieces) list->push_back(std::move(piece));
        result =
            Typed{ZstType{ZstType::StringList, {}}, ZstValue{std::in_place_type<Strings>, std::move(list)}};
      }
    } else if (e.method == "checkIsExistTemplate") {
      result = integerValue(db.templateIsPublic(arg) ? 0 : 1);
    } else if (e.method == "checkIsPublicTemplate") {
      result = booleanValue(db.templateIsPublic(arg).value_or(false));
    } else if (e.method == "checkIsPublicMedia") {
      std::string cls, id;
      bool known = splitObjectReference(arg, cls, id) && db.objectClass(arg);
      result = booleanValue(known && db.mediaIsPublic(arg).value_or(false));
    } else if (e.method == "checkConvertString") {
      std::string cls, id;
      result = integerValue(!splitObjectReference(arg, cls, id) ? 1 : !db.objectClass(arg) ? 2 : 0);
    } else if (e.method == "checkIsMMFileSub") {
      std::string cls, id;
      bool known = splitObjectReference(arg, cls, id) && db.objectClass(arg);
      result = integerValue(!known ? 2 : db.objectHasMedia(arg) ? 0 : 1);
    } else {
      result = convertToOid(arg);
    }
    if (!e.castClass.empty()) {
      if (!result.type || result.type->kind != ZstType::Object) {
        throw Error(ZDB_E_TYPE, "Cannot cast " + describe(result) + " to " + e.castClass + ".");
      }
      if (result.type->className != e.castClass) {
        throw Error(ZDB_E_TYPE, "The object " + std::get<ObjectRef>(result.value).oid + " is of class " +
                                    result.type->className + ", not " + e.castClass + ".");
      }
    }
    return result;
  }

  // The class in the result is the one the store reports, not the one written in the reference, so
  // later type checks go by the stored object.
  Typed convertToOid(const std::string& oid) {
    std::string cls, id;
    if (!splitObjectReference(oid, cls, id)) {
      throw Error(ZDB_E_ARGUMENT, "\"" + oid + "\" is no object reference (a class name, \"::\" and an id).");
    }
    std::optional<std::string> stored = session_.db().objectClass(oid);
    if (!stored) throw Error(ZDB_E_NOT_FOUND, "There is no object " + oid + ".");
    return Typed{ZstType{ZstType::Object, *stored},
                 ZstValue{std::in_place_type<ObjectRef>, ObjectRef{*stored, oid}}};
  }

  // What a template sees of the session: every variable that is not NIL.
  TemplateVariables templateVariables() {
    TemplateVariables out;
    for (const auto& [name, v] : variables_.all()) {
      // The branch follows the alternative held, and NIL matches none of them. Integers are passed
      // as text, 42 as "42", while Booleans stay flags so that sections can test them.
      if (const int* i = std::get_if<int>(&v.value)) {
        out.emplace(name, std::to_string(*i));
      } else if (const bool* b = std::get_if<bool>(&v.value)) {
        out.emplace(name, *b);
      } else if (const std::string* s = std::get_if<std::string>(&v.value)) {
        out.emplace(name, *s);
      } else if (const Strings* list = std::get_if<Strings>(&v.value)) {
        // Sets and lists are held in the same alternative, so a template sees both as a list of
        // texts.
        out.emplace(name, **list);
      } else if (const ObjectRef* ref = std::get_if<ObjectRef>(&v.value)) {
        // A variable whose object cannot be found any more is left out, just like one that is NIL.
        if (std::optional<ObjectRecord> record = session_.db().loadObject(ref->oid))
          out.emplace(name, *record);
      }
    }
    return out;
  }

  Session& session_;
  VariableTable& variables_;
  bool lockReads_;
};

// How a text's store work is framed.
enum class Frame { None, Started, Savepoint, Implicit };

// A savepoint takes back this text's work and keeps what earlier texts did in the transaction; a
// transaction begun for this text goes as a whole.
void rollbackQuietly(Database& db, Frame frame) {
  if (frame == Frame::Savepoint) {
    db.rollbackToSavepoint();
  } else if (frame == Frame::Started || frame == Frame::Implicit) {
    db.rollback();
  }
}

}  // namespace

void runZst(Session& session, const std::string& text) {
  const ParsedTexts::Statements parsed = session.parsedTexts().parsed(text);
  const std::vector<ZstStatement>& statements = *parsed;
  using Transaction = Session::Transaction;

  // The transaction statements that frame the text, and the body between them.
  size_t first = 0, last = statements.size();
  std::optional<Kind> start, finish;
  if (statements.front().kind == Kind::TransactionStart ||
      statements.front().kind == Kind::TransactionStartRead) {
    start = statements.front().kind;
    first = 1;
  }
  if (last > first && (statements.back().kind == Kind::TransactionEnd ||
                       statements.back().kind == Kind::TransactionRollback)) {
    finish = statements.back().kind;
    last--;
  }
  bool touches = false, writes = false, locks = false;
  for (size_t i = first; i < last; i++) {
    if (isTransactionStatement(statements[i].kind)) {
      throw Error(ZDB_E_TRANSACTION,
                  "Transaction.start() may only open a statement text, and Transaction.end() and "
                  "Transaction.rollback() only close one.");
    }
    touches = touches || touchesStore(statements[i]);
    writes = writes || statements[i].kind == Kind::AssignAttribute;
    locks = locks || needsWriteLock(statements[i]);
  }

  Transaction state = session.transaction();
  if (start && state != Transaction::None) throw Error(ZDB_E_TRANSACTION, "A transaction is already open.");
  if (!start && finish && state == Transaction::None)
    throw Error(ZDB_E_TRANSACTION, "No transaction is open.");
  bool readOnly = start ? *start == Kind::TransactionStartRead : state == Transaction::ReadOnly;
  if (writes && readOnly) {
    throw Error(ZDB_E_TRANSACTION, "The transaction is read-only: objects cannot be changed in it.");
  }

  Database& db = session.db();
  using Access = Database::Access;
  Frame frame = Frame::None;
  // A transaction that spans texts takes the write lock only once a text needs it, so that texts that only
  // read (a template's page) never wait for another session's write.
  if (start) {
    db.begin(readOnly ? Access::Read : locks ? Access::Write : Access::MayWrite);
    frame = Frame::Started;
  } else if (state != Transaction::None) {
    if (locks && !readOnly) db.claimWriteLock();
    // A text that changes nothing has nothing to take back, where its failure leaves the transaction be.
    if (touches && (writes || db.failedReadsSpoilTransaction())) {
      db.savepoint();
      frame = Frame::Savepoint;
    }
  } else if (touches) {
    db.begin(writes ? Access::Write : Access::Read);
    frame = Frame::Implicit;
  }

  // A text on its own commits at its end, so only a transaction that spans texts needs its reads locked.
  Interpreter interpreter(session, !readOnly && (start || state != Transaction::None));
  try {
    for (size_t i = first; i < last; i++) interpreter.run(statements[i]);
  } catch (...) {
    session.variables().undoChanges();
    rollbackQuietly(db, frame);
    throw;
  }

  try {
    if (frame == Frame::Savepoint) db.releaseSavepoint();
    if (finish == Kind::TransactionRollback) {
      db.rollback();
      session.setTransaction(Transaction::None);
    } else if (finish == Kind::TransactionEnd || frame == Frame::Implicit) {
      db.commit();
      session.setTransaction(Transaction::None);
    } else if (start) {
      session.setTransaction(readOnly ? Transaction::ReadOnly : Transaction::ReadWrite);
    }
  } catch (...) {
    session.variables().undoChanges();
    // A commit that failed but left the transaction open leaves it to the caller, as it was; one that the
    // store already rolled back is gone.
    if (frame == Frame::Started || frame == Frame::Implicit) rollbackQuietly(db, frame);
    if (!db.inTransaction()) session.setTransaction(Transaction::None);
    throw;
  }
  session.variables().keepChanges();
}

}  // namespace zdb
