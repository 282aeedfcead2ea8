// Parsing a template's status line. The words are compared exactly: the database writes them, not people.
#include "connd/TemplateStatus.h"

#include "lib/Regexp.h"

namespace {

// Turns a template's status line into a status word plus optional fields, trying normal, error and
// abort in turn. Fields that do not apply or are empty stay null, and a line that cannot be parsed
// yields a complaint in errorText instead of an exception.
std::unique_ptr<String> textOf(const char* text) {
  return text[0] == '\0' ? nullptr : std::make_unique<String>(text);
}

std::unique_ptr<String> unknownForm(const char* line) {
  auto complaint = std::make_unique<String>();
  if (line == nullptr) {
    complaint->append("The template's page has no status line");
  } else {
    complaint->append("The template's status line \"").append(line).append("\" has no known form");
  }
  complaint->append("; the page was sent as a normal one.");
  return complaint;
}

std::unique_ptr<String> malformedAbort(const char* line) {
  auto complaint = std::make_unique<String>("The template's status line \"");
  complaint->append(line).append(
      "\" does not give its action and transaction as abort:action,transaction; the request was rolled back "
      "and the session kept.");
  return complaint;
}

}  // namespace

std::unique_ptr<TemplateStatus> TemplateStatus::parse(const char* line) {
  static const Regexp errorForm("error:(.*)");
  static const Regexp abortForm("^abort:([a-z]+),([a-z]+)(.*)");
  static const Regexp locationForm("^,(.*)");
  auto result = std::make_unique<TemplateStatus>();
  String text(line);
  if (line != nullptr && text.equals("normal")) {
    result->status = std::make_unique<String>("normal");
  } else if (line != nullptr && text.startsWith("error:")) {
    result->status = std::make_unique<String>("error");
    result->errorText = textOf(errorForm.match(text)->get(0));
  } else if (line != nullptr && text.startsWith("abort:")) {
    result->status = std::make_unique<String>("abort");
    std::unique_ptr<RegexpMatch> words = abortForm.match(text);
    if (!words) {
      result->transaction = std::make_unique<String>("rollback");
      result->errorText = malformedAbort(line);
      return result;
    }
    result->action = std::make_unique<String>(words->get(0));
    result->transaction = std::make_unique<String>(words->get(1));
    if (std::unique_ptr<RegexpMatch> location = locationForm.match(words->get(2))) {
      result->location = textOf(location->get(0));
    }
  } else {
    result->status = std::make_unique<String>("error");
    result->errorText = unknownForm(line);
  }
  return result;
}
