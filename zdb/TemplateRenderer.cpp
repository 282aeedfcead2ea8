// Template rendering with kainjow::mustache.
//
// A text is parsed once per CompiledTemplate. The library's template keeps the first rendering failure and
// renders nothing after it, so a failed rendering parses the text afresh for the pages that follow.
//
// The objects of a class are looked up only when rendering reaches a name that is a class name, through a
// context that falls back to the store; so a template pays for the classes it uses and no others. Partials
// are switched off: a "{{>name}}" tag could otherwise turn a request's variable into template text.
//
// A page of many objects spends its time in the values the library is given, so they are made in place: its
// set() and push_back() copy what they are handed, and its list grows by copying every object made so far
// (its values' moves may throw, so std::vector copies them).
#include "zdb/TemplateRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <kainjow/mustache.hpp>
#include <unordered_map>

#include "zdb/Error.h"
#include "zdb/Names.h"
#include "zdb/TemplateSections.h"
#include "zdbclient.h"

namespace zdb {
namespace {

namespace mustache = kainjow::mustache;

constexpr size_t kPieceSize = 4096;

// The library hands its lists and texts out as const only; what they refer to is not const, so they can be
// filled in place.
mustache::list& itemsOf(mustache::data& list) { return const_cast<mustache::list&>(list.list_value()); }

mustache::data textData(std::string_view text) {
  mustache::data data{mustache::data::type::string};
  const_cast<std::string&>(data.string_value()).assign(text);
  return data;
}

// Builds the list of a class's objects from the store's rows, each value copied once, into the library's
// own string. The objects wait in a deque, which never moves them, until their number is known.
class ObjectListBuilder : public ObjectVisitor {
 public:
  void object(std::string_view oid, const std::string_view* contentType, int64_t contentLength) override {
    finishObject();
    current_ = &objects_.emplace_back(mustache::data::type::object);
    oid_.assign(oid);
    isMedia_ = contentType != nullptr;
    if (isMedia_) contentType_.assign(*contentType);
    contentLength_ = contentLength;
  }
  void attribute(std::string_view name, std::string_view value) override {
    (*current_)[std::string(name)] = textData(value);
  }

  mustache::data takeList() {
    finishObject();
    mustache::data list{mustache::data::type::list};
    itemsOf(list).reserve(objects_.size());
    for (mustache::data& object : objects_) itemsOf(list).emplace_back(std::move(object));
    return list;
  }
  // The one object visited.
  mustache::data takeObject() {
    finishObject();
    return std::move(objects_.front());
  }

 private:
  // The names an object shows besides its attributes come last, so that they win over attributes of the
  // same names.
  void finishObject() {
    if (current_ == nullptr) return;
    (*current_)["oid"] = textData(oid_);
    if (isMedia_) {
      (*current_)["content_type"] = textData(contentType_);
      (*current_)["content_length"] = textData(std::to_string(contentLength_));
    }
    current_ = nullptr;
  }

  std::deque<mustache::data> objects_;
  mustache::data* current_ = nullptr;
  std::string oid_;
  bool isMedia_ = false;
  std::string contentType_;
  int64_t contentLength_ = 0;
};

// The library's escaping, byte for byte, without building every value a character at a time: most values
// need none, and are copied whole.
std::string escapeHtml(const std::string& text) {
  const auto special = [](char c) { return c == '&' || c == '<' || c == '>' || c == '"' || c == '\''; };
  auto next = std::find_if(text.begin(), text.end(), special);
  if (next == text.end()) return text;
  std::string out;
  out.reserve(text.size() + 24);
  for (auto from = text.begin(); from != text.end(); next = std::find_if(from, text.end(), special)) {
    out.append(from, next);
    if (next == text.end()) break;
    switch (*next) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += "&apos;";
        break;
    }
    from = next + 1;
  }
  return out;
}

mustache::data valueData(const TemplateValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return mustache::data(*text);
  if (const auto* flag = std::get_if<bool>(&value)) return mustache::data(*flag);
  if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
    mustache::data list{mustache::data::type::list};
    itemsOf(list).reserve(texts->size());
    for (const std::string& text : *texts) itemsOf(list).emplace_back(text);
    return list;
  }
  ObjectListBuilder object;
  visitObject(std::get<ObjectRecord>(value), object);
  return object.takeObject();
}

// Finds the names of the session first and then, for a class name, the objects of that class.
class StoreContext : public mustache::context<std::string> {
 public:
  StoreContext(const mustache::data* root, Database& db) : context(root), db_(db) {}

  const mustache::data* get(const std::string& name) const override {
    if (const mustache::data* found = context::get(name)) return found;
    if (name.find('.') != std::string::npos || !isClassName(name)) return nullptr;
    auto known = classes_.find(name);
    if (known == classes_.end()) {
      ObjectListBuilder objects;
      db_.visitObjects(name, objects);
      known = classes_.emplace(name, objects.takeList()).first;
    }
    return &known->second;
  }

  const mustache::data* get_partial(const std::string&) const override { return nullptr; }

 private:
  Database& db_;
  // Node-based, so pointers handed to the renderer stay valid while more classes are added.
  mutable std::unordered_map<std::string, mustache::data> classes_;
};

// Collects rendered output into pieces of about kPieceSize bytes.
class PieceSink {
 public:
  explicit PieceSink(std::vector<std::string>& pieces) : pieces_(pieces) {}
  PieceSink& operator<<(const std::string& text) {
    pending_ += text;
    if (pending_.size() >= kPieceSize) flush();
    return *this;
  }
  void flush() {
    if (!pending_.empty()) pieces_.push_back(std::move(pending_));
    pending_.clear();
  }

 private:
  std::vector<std::string>& pieces_;
  std::string pending_;
};

// One line, without surrounding blanks: the status line is a single element of the page list.
std::string statusText(const std::string& text) {
  std::string line;
  for (char c : text) line += (c == '\r' || c == '\n' || c == '\t') ? ' ' : c;
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos) return std::string();
  return line.substr(start, line.find_last_not_of(' ') - start + 1);
}

// The status sections: the first one that is rendered decides the status line.
class StatusSections {
 public:
  void install(mustache::data& root) {
    root.set("error",
             mustache::data(mustache::lambda2([this](const std::string& text, const mustache::renderer& r) {
               decide("error:" + statusText(r(text)));
               return std::string();
             })));
    root.set("abort",
             mustache::data(mustache::lambda2([this](const std::string& text, const mustache::renderer& r) {
               decide("abort:" + statusText(r(text)));
               return std::string();
             })));
  }
  const std::string& line() const { return line_; }

 private:
  void decide(const std::string& line) {
    if (!decided_) line_ = line;
    decided_ = true;
  }
  std::string line_ = "normal";
  bool decided_ = false;
};

// "Unclosed section "x" at 57" gains " (line 3, column 5)".
std::string withLineAndColumn(const std::string& message, const std::string& text) {
  size_t at = message.rfind(" at ");
  if (at == std::string::npos) return message;
  char* end = nullptr;
  unsigned long offset = std::strtoul(message.c_str() + at + 4, &end, 10);
  if (end == message.c_str() + at + 4 || *end != '\0' || offset > text.size()) return message;
  int line = 1, column = 1;
  for (size_t i = 0; i < offset; i++) {
    if (text[i] == '\n') {
      line++;
      column = 1;
    } else {
      column++;
    }
  }
  return message + " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
}

bool isSectionError(const std::string& message) {
  return message.rfind("Unclosed section ", 0) == 0 || message.rfind("Unopened section ", 0) == 0;
}

}  // namespace

struct CompiledTemplate::Parsed {
  explicit Parsed(const std::string& text) : compiled(text) { compiled.set_custom_escape(escapeHtml); }
  mustache::mustache compiled;
};

CompiledTemplate::CompiledTemplate(std::string text)
    : text_(std::move(text)), parsed_(std::make_unique<Parsed>(text_)) {
  if (parsed_->compiled.is_valid()) return;
  std::string message = parsed_->compiled.error_message();
  if (isSectionError(message)) {
    if (std::optional<std::string> misplaced = misplacedClosingTag(text_)) message = *misplaced;
  }
  compileError_ = withLineAndColumn(message, text_);
}

CompiledTemplate::~CompiledTemplate() = default;

RenderedPage CompiledTemplate::render(Database& db, const std::string& name,
                                      const TemplateVariables& variables) {
  if (compileError_) {
    throw Error(ZDB_E_TEMPLATE, "The template " + name + " does not compile: " + *compileError_ + ".");
  }
  mustache::data root{mustache::data::type::object};
  for (const auto& [variable, value] : variables) root[variable] = valueData(value);
  StatusSections status;
  status.install(root);

  RenderedPage page;
  PieceSink sink(page.pieces);
  StoreContext context(&root, db);
  parsed_->compiled.render(context, sink);
  sink.flush();
  if (!parsed_->compiled.is_valid()) {
    std::string problem = parsed_->compiled.error_message();
    parsed_ = std::make_unique<Parsed>(text_);
    throw Error(ZDB_E_TEMPLATE, "The template " + name + " cannot be rendered: " + problem + ".");
  }
  page.statusLine = status.line();
  return page;
}

std::optional<std::string> templateCompileError(const std::string& text) {
  return CompiledTemplate(text).compileError();
}

}  // namespace zdb
