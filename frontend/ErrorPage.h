// The front end's error pages: the codes 2000 to 2011, their messages, the page written for one, and which
// code a failure while connecting gets.
#ifndef MORVANE_FRONTEND_ERRORPAGE_H_
#define MORVANE_FRONTEND_ERRORPAGE_H_

#include <memory>

#include "lib/Exception.h"
#include "lib/String.h"

class ErrorPage {
 public:
  static constexpr int CannotGetHostInfo = 2000;
  static constexpr int CannotGetService = 2001;
  static constexpr int CannotCreateSocket = 2002;
  static constexpr int CannotContactServer = 2003;
  static constexpr int AlreadyLoggedOut = 2004;
  static constexpr int Timeout = 2005;
  static constexpr int UnexpectedEof = 2006;
  static constexpr int SyntaxError = 2007;
  static constexpr int CannotLoadWinSock = 2008;
  static constexpr int CannotConvertSocketToFd = 2009;
  static constexpr int CannotConvertNamedPipeToFd = 2010;
  static constexpr int CannotCreateNamedPipe = 2011;

  // The message of code, or null for a code outside the table.
  static const char* message(int code);
  // The code that a failure while connecting is shown with; 2007 for every failure without a code of its own.
  static int codeOf(const Exception& failure);
  // The CGI front end's whole page: its header lines (with the current date as Last-Modified when it can be
  // formed), the empty line and the document.
  static std::unique_ptr<String> text(int code);
  // The document alone, its heading naming the front end that wrote it ("CGI", "NSAPI").
  static std::unique_ptr<String> document(int code, const char* frontEnd);
};

#endif  // MORVANE_FRONTEND_ERRORPAGE_H_
