// A login of the public-session pool that keeps its answer out of the dispatcher's standard output.
#include "dispatcher/PoolLogin.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "dispatcher/PoolRequest.h"
#include "dispatcher/ServerLog.h"
#include "frontend/CgiExchange.h"
#include "lib/Exception.h"
#include "lib/Protocol.h"
#include "lib/System.h"

namespace {

// Enough of the answer for the log to show the page; the rest of a long first page is left out.
constexpr int kAnswerKept = 16384;
// The title of every error page, the front end's and the connection server's.
constexpr const char* kErrorPageTitle = "<title>Morvane: Error Information</title>";

// The heading of an error page ("3026 : ..."), the front end's and the connection server's alike.
String headingOf(const String& page) {
  const char* start = std::strstr(page.text(), "<h2>");
  if (start == nullptr) return String("an error page without a heading");
  start += 4;
  const char* end = std::strstr(start, "</h2>");
  String heading;
  for (const char* c = start; *c != '\0' && c != end; ++c) heading.append(*c);
  return heading;
}

// A pool login's request: the pool's own values, nothing of the process environment but the front end's
// settings (the limits an administrator may give the dispatcher), no body, and an answer that the login's
// request keeps for itself.
class LoginExchange : public CgiExchange {
 public:
  LoginExchange() : query_(poolrequest::loginQuery()) {}

  const char* variable(const char* name) const override {
    if (std::strcmp(name, "REQUEST_METHOD") == 0) return poolrequest::kMethod;
    if (std::strcmp(name, "QUERY_STRING") == 0) return query_.c_str();
    if (std::strcmp(name, "REMOTE_HOST") == 0) return poolrequest::kClientName;
    return nullptr;
  }
  const char* setting(const char* name) const override { return std::getenv(name); }
  long readInput(char*, std::size_t) override { return 0; }
  bool writeOutput(const char*, std::size_t) override { return true; }
  void writeLog(const char* line, std::size_t size) override { CgiExchange::process().writeLog(line, size); }

 private:
  const std::string query_;
};

// Every login reads it, none changes it.
LoginExchange& loginExchange() {
  static LoginExchange exchange;
  return exchange;
}

}  // namespace

// The request of a pool login: collects what would go to standard output and notes an error page.
class PoolLogin::Request : public RequestInfo {
 public:
  explicit Request(PoolLogin& login) : login_(login) {}

  void writeError(int code) override {
    login_.failed_ = true;
    RequestInfo::writeError(code);
  }
  void writeOut(const char* data, int length) override {
    if (data == nullptr) return;
    const int size = length < 0 ? static_cast<int>(std::strlen(data)) : length;
    for (int i = 0; i < size && login_.answer_.length() < kAnswerKept; ++i) login_.answer_.append(data[i]);
  }

 protected:
  void relayAnswer(Answer answer) override {
    if (answer == Answer::ServerError || answer == Answer::Refusal) login_.failed_ = true;
    RequestInfo::relayAnswer(answer);
  }

 private:
  PoolLogin& login_;
};

PoolLogin::PoolLogin(const String* serverLog, int serverLogLevel, std::shared_ptr<FailureReported> reported,
                     std::function<void()> onFailure)
    : MorvaneCGI(protocol::kLoginProgram, loginExchange()),
      reported_(std::move(reported)),
      onFailure_(std::move(onFailure)) {
  setUpServerLog(log_, serverLog, serverLogLevel);
}

std::unique_ptr<RequestInfo> PoolLogin::newRequestInfo() { return std::make_unique<Request>(*this); }

void PoolLogin::run() {
  String reason;
  try {
    MorvaneCGI::run();
    // A refused login may come as the session's first page; it is an error page all the same.
    if (std::strstr(answer_.text(), kErrorPageTitle) != nullptr) failed_ = true;
    if (failed_) reason = headingOf(answer_);
  } catch (const Exception& e) {
    failed_ = true;
    reason = String(e.name());
    if (e.message() != nullptr) reason.append(" (").append(e.message()).append(")");
  } catch (const std::exception& e) {
    failed_ = true;
    reason = String("unexpected failure (").append(e.what()).append(")");
  }
  try {
    String page("Public session login answer:\n");
    log_.log(LogInfo::DebugLog, &page.append(answer_).append("\n"), 1);
  } catch (const Exception&) {
    // The debug copy is a help only; the outcome below still counts.
  }
  if (failed_) {
    reportFailure(reason);
    if (onFailure_) onFailure_();
  } else {
    reported_->store(false);
  }
}

void PoolLogin::reportFailure(const String& reason) {
  String line("Public session login failed: ");
  line.append(reason);
  try {
    String logged(line);
    log_.log(LogInfo::ErrorLog, &logged.append("\n"), 1);
  } catch (const Exception&) {
    // The event below says it all the same.
  }
  if (reported_->exchange(true)) return;
  line.append(
      ". Visitors without a login get no page until the environment \"public\" lets its account "
      "log in.");
  System::reportError(line.text());
}
