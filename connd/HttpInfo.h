// What the front end reported about the web server and the browser: the server's address, used for
// redirects, the browser's host, named in access-log lines, and its address, which failed logins are
// counted by. All null until the login sets them.
#ifndef MORVANE_CONND_HTTPINFO_H_
#define MORVANE_CONND_HTTPINFO_H_

#include <memory>

#include "lib/Object.h"
#include "lib/String.h"

class HttpInfo : public Object {
 public:
  const String* serverUrl() const { return serverUrl_.get(); }
  const String* clientName() const { return clientName_.get(); }
  const String* clientAddress() const { return clientAddress_.get(); }
  // Each replaces the old value with a copy (null clears it).
  void setServerUrl(const char* url) { serverUrl_ = copy(url); }
  void setClientName(const char* name) { clientName_ = copy(name); }
  void setClientAddress(const char* address) { clientAddress_ = copy(address); }

 private:
  static std::unique_ptr<String> copy(const char* text) {
    return text == nullptr ? nullptr : std::make_unique<String>(text);
  }

  std::unique_ptr<String> serverUrl_;
  std::unique_ptr<String> clientName_;
  std::unique_ptr<String> clientAddress_;
};

#endif  // MORVANE_CONND_HTTPINFO_H_
