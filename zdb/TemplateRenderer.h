// Rendering stored templates: Mustache text over the session's variables, the objects of the classes the text
// names, and the status sections with which a template says how its page ends. A text is compiled once into a
// CompiledTemplate, which answers the construction check and renders every page drawn from it.
#ifndef MORVANE_ZDB_TEMPLATERENDERER_H
#define MORVANE_ZDB_TEMPLATERENDERER_H

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zdb/Database.h"
#include "zdb/ObjectStore.h"
#include "zdb/TemplateStore.h"

namespace zdb {

// A value as a template sees it: a text, a flag for sections, a list of texts, or an object.
using TemplateValue = std::variant<std::string, bool, std::vector<std::string>, ObjectRecord>;
using TemplateVariables = std::map<std::string, TemplateValue>;

struct RenderedPage {
  // "normal", "error:" + text, or "abort:" + the words of the abort section.
  std::string statusLine;
  // The page in pieces; joined they are the rendered page exactly.
  std::vector<std::string> pieces;
};

// A template's text and what the Mustache parser made of it. Used by one thread at a time.
class CompiledTemplate {
 public:
  explicit CompiledTemplate(std::string text);
  ~CompiledTemplate();
  CompiledTemplate(const CompiledTemplate&) = delete;
  CompiledTemplate& operator=(const CompiledTemplate&) = delete;

  const std::string& text() const { return text_; }
  // Nothing when the text compiles; otherwise the parser's message with the offset, line and column of the
  // fault.
  const std::optional<std::string>& compileError() const { return compileError_; }

  // Renders the page of the template name against the variables; objects of a class are read from db when
  // the text names the class. Throws Error(ZDB_E_TEMPLATE) when the text does not compile or rendering fails,
  // Error(ZDB_E_STORE).
  RenderedPage render(Database& db, const std::string& name, const TemplateVariables& variables);

 private:
  struct Parsed;

  std::string text_;
  std::unique_ptr<Parsed> parsed_;
  std::optional<std::string> compileError_;
};

// Nothing when text compiles; otherwise the parser's message with the offset, line and column of the fault.
std::optional<std::string> templateCompileError(const std::string& text);

}  // namespace zdb

#endif  // MORVANE_ZDB_TEMPLATERENDERER_H
