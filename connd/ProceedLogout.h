// The processing of a logout: ends the database session, then sends the logout page, which expires the
// session's cookies and redirects the browser, shows the environment's logout page file or a built-in
// "Logged out." page. The process ends afterwards in every case.
#ifndef MORVANE_CONND_PROCEEDLOGOUT_H_
#define MORVANE_CONND_PROCEEDLOGOUT_H_

#include <memory>

#include "connd/Status.h"
#include "lib/String.h"

class ProceedLogoutStatus : public Status {
 public:
  static constexpr const char* kProceeding = "150 Now, I proceeding logout. Just moment please.";
  static constexpr const char* kLogoutPage =
      "250-You succeed to logout.\r\n250-Please get following data as logout web page.\r\n"
      "250-If all data finish to send,\r\n250 connection will closed automatically.";
  static constexpr const char* kLoggedOut =
      "<HTML><HEAD><TITLE>Logged out.</TITLE></HEAD><BODY><H1>Logged out.</H1></BODY></HTML>\r\n";

  using Status::Status;
  ~ProceedLogoutStatus() override;

  // Returns null: the process ends after a logout.
  std::unique_ptr<Status> run() override;

  // Ends the database session and drops the manager; throws after writing the failure's access record.
  void endProceed();
  void setHeader();

  const String* header() const { return header_.get(); }

 private:
  // The logout target of the note: its page, else its "urlpath", each only when it may stand in a header.
  const String* logoutTarget() const;
  // Appends the lines of the logout page file; throws IOException after reporting error 3028.
  void appendPageFile(const char* path);
  void closeClient();

  std::unique_ptr<String> header_;
};

#endif  // MORVANE_CONND_PROCEEDLOGOUT_H_
