// The processing of a login: opens the database session, creates the session's named pipe, stores the user
// name in the session and sends the first page (a private session's header with its cookies and a redirect
// to the home page, or a public session's debugging page), then waits for requests on the pipe.
#ifndef MORVANE_CONND_PROCEEDLOGIN_H_
#define MORVANE_CONND_PROCEEDLOGIN_H_

#include <memory>
#include <string>

#include "connd/DataBaseManager.h"
#include "connd/Status.h"
#include "lib/LoginFailures.h"
#include "lib/String.h"

class ProceedLoginStatus : public Status {
 public:
  static constexpr const char* kPleaseWait = "130 OKAY, please wait until DataBase session establish.";
  static constexpr const char* kFirstPage =
      "250-DataBase session is establish now.\r\n250-Please get following data as first web page.\r\n"
      "250-If all data finish to send,\r\n250 connection will closed automatically.";
  // The public session's first page, after the no-cache header lines.
  static constexpr const char* kPublicPageBody =
      "Content-type: text/html\r\n\r\n<H1>Public Session Debugging</H1>\r\n<p><hr><p><a "
      "href=/cgi-bin/zdb-get.exe?WIT_template=tm/menu&submit=Login>View menu</a> of templates\r\n<p><a "
      "href=/cgi-bin/zdb-logout.exe?WIT_html=/>Logout</a>\r\n";

  using Status::Status;
  ~ProceedLoginStatus() override;

  std::unique_ptr<Status> run() override;

  // Creates the manager, opens the session and hands the manager to the context; reports the failures it
  // knows and rethrows them.
  void startSession();
  void setUsername();
  // Builds the private first page's header: page header, session and key cookies, and the redirect.
  void setHeader();
  // Copies the home-page file path to the session's copy in the installation's TEMP folder and appends the
  // redirect to it through the io front end.
  void copyHomepage(const char* path);

  const String* header() const { return header_.get(); }

 private:
  void releaseManager();
  // A login to the public environment that is not the dispatcher's own pool login: visitors get the pool's
  // pages without a login, so a front end's login there would only hold a connection server; refused.
  bool isStrangersPublicLogin();
  // The failure memory of the installation (null without a known installation folder), the login's account
  // (null without one) and the client's address as the front end passed it.
  std::unique_ptr<LoginFailures> failureMemory();
  const String* account();
  std::string clientAddress();
  // Whether the login's account and address must still wait after their failures; the log says so.
  bool mustWait();
  // Notes the refused password; the first failure of a burst is reported as an event.
  void noteFailure();

  std::unique_ptr<String> header_;
  std::unique_ptr<DataBaseManager> manager_;
};

#endif  // MORVANE_CONND_PROCEEDLOGIN_H_
