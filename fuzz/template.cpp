// Fuzzes the compilation of template texts, which mvdb takes from files and the database from whoever wrote
// it: any text either compiles or is refused with a message that places the fault, and a text that compiles
// never has a closing tag out of place (the finder of misplaced tags reads the tags as the parser does).
#include <string>

#include "fuzz/FuzzCheck.h"
#include "zdb/TemplateRenderer.h"
#include "zdb/TemplateSections.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const zdb::CompiledTemplate compiled(text);
  if (const std::optional<std::string>& error = compiled.compileError()) {
    fuzzCheck(!error->empty(), "a refusal says why");
  } else {
    fuzzCheck(!zdb::misplacedClosingTag(text).has_value(),
              "a text that compiles has no misplaced closing tag");
  }
  return 0;
}
