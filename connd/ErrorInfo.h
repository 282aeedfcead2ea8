// The error of a failed step: its catalogue code (0 for an error that brings its own text), the message,
// and the complete HTTP answer with the HTML error document that "GMSG" sends. An inserted argument and a
// text of its own are HTML-escaped in the document; the catalogue's texts stand as they are.
#ifndef MORVANE_CONND_ERRORINFO_H_
#define MORVANE_CONND_ERRORINFO_H_

#include <memory>

#include "lib/Object.h"
#include "lib/String.h"

class ErrorInfo : public Object {
 public:
  // The message of code from the message catalogue; argument (null: none) takes its place in the text.
  ErrorInfo(int code, const char* argument);
  // Code 0 with a copy of message as its text.
  explicit ErrorInfo(const char* message);

  int code() const { return code_; }
  const char* message() const { return message_.text(); }
  const char* page() const { return page_.text(); }

  // What the error log adds to the message and the page never shows, such as the environment a 3006 was
  // about; empty by default.
  void setLogDetail(const char* detail) { logDetail_ = String(detail); }
  // The error log's line: the message, and the detail after it in parentheses when there is one.
  std::unique_ptr<String> logText() const;

  // text with "&", "<", ">", '"' and "'" written as HTML character references.
  static std::unique_ptr<String> escapeHtml(const char* text);

 private:
  void buildPage(const char* heading);

  int code_;
  String message_;
  String page_;
  String logDetail_;
};

#endif  // MORVANE_CONND_ERRORINFO_H_
