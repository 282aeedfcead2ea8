// Error messages from the catalogue and the HTTP answer with the error document built from them.
#include "connd/ErrorInfo.h"

#include <cstring>

#include "connd/ErrorCodes.h"
#include "connd/HeaderLines.h"
#include "lib/System.h"

namespace {

constexpr const char* kNoSuchEntry = "Error message doesn't entry";
constexpr const char* kInsert = "%1";

// The catalogue text of code with its insert in place: argument there when given; without an argument the
// insert goes together with what frames it (the parentheses around it, or the blank before it), which gives
// the text's form without an argument.
String fillInsert(const String& text, const char* argument) {
  const char* start = text.text();
  const char* insert = std::strstr(start, kInsert);
  if (insert == nullptr) return text;
  const char* before = insert;  // the insert, and what frames it, lie in [before, after)
  const char* after = insert + std::strlen(kInsert);
  if (argument == nullptr) {
    if (before > start && before[-1] == '(' && *after == ')') {
      --before;
      ++after;
    } else if (before > start && before[-1] == ' ') {
      --before;
    }
  }
  String filled;
  for (const char* c = start; c < before; ++c) filled.append(*c);
  if (argument != nullptr) filled.append(argument);
  filled.append(after);
  return filled;
}

}  // namespace

ErrorInfo::ErrorInfo(int code, const char* argument) : code_(code) {
  if (code < ErrorCode::First || code > ErrorCode::Last) {
    message_ = String(kNoSuchEntry);
    buildPage(kNoSuchEntry);
    return;
  }
  // The insert is asked for as itself, so that the argument goes in here, escaped for the document.
  std::unique_ptr<String> text = System::getMessage(code, kInsert);
  message_ = fillInsert(*text, argument);
  if (argument == nullptr) {
    buildPage(message_.text());
  } else {
    std::unique_ptr<String> escaped = escapeHtml(argument);
    buildPage(fillInsert(*text, escaped->text()).text());
  }
}

ErrorInfo::ErrorInfo(const char* message) : code_(0), message_(message) {
  buildPage(escapeHtml(message_.text())->text());
}

std::unique_ptr<String> ErrorInfo::logText() const {
  auto text = std::make_unique<String>(message_);
  if (logDetail_.length() > 0) text->append(" (").append(logDetail_).append(")");
  return text;
}

std::unique_ptr<String> ErrorInfo::escapeHtml(const char* text) {
  auto escaped = std::make_unique<String>();
  if (text == nullptr) return escaped;
  for (const char* c = text; *c != '\0'; ++c) {
    switch (*c) {
      case '&':
        escaped->append("&amp;");
        break;
      case '<':
        escaped->append("&lt;");
        break;
      case '>':
        escaped->append("&gt;");
        break;
      case '"':
        escaped->append("&quot;");
        break;
      case '\'':
        escaped->append("&#39;");
        break;
      default:
        escaped->append(*c);
    }
  }
  return escaped;
}

void ErrorInfo::buildPage(const char* heading) {
  page_.clear();
  HeaderLines::appendPageHeader(page_);
  page_.append(
      "\r\n<html><head><title>Morvane: Error Information</title></head><body><h1>Morvane error</h1>\r\n<h2>");
  if (code_ != 0) page_.append(code_).append(" : ");
  page_.append(heading);
  page_.append("</h2></body></html>\r\n");
}
