// The attack suite's installation, web server and stranger.
#include "tests/attack/AttackFixture.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "testing/TestFiles.h"

void AttackFixture::SetUp() {
  if (std::string(MORVANE_LIGHTTPD).empty() || std::string(MORVANE_CURL).empty())
    GTEST_SKIP() << "lighttpd and curl are needed (scripts/install-deps.sh installs them)";
  if (geteuid() != 0) GTEST_SKIP() << "a second local account needs root";
  ASSERT_EQ(installation.failure(), "");
  ASSERT_EQ(stranger.failure(), "");
  // The test's folder is made for root alone; an installation's P is open to every local account.
  const std::filesystem::path folder = std::filesystem::path(P()).parent_path().parent_path();
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
}

void AttackFixture::killDispatcher() {
  const pid_t dispatcher = installation.dispatcherPid();
  ASSERT_GT(dispatcher, 0);
  kill(dispatcher, SIGKILL);
  // The test started it, so the test collects it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waitpid(dispatcher, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(kill(dispatcher, 0), 0) << "the dispatcher still runs";
}

std::pair<std::string, int> AttackFixture::publishedListener(const std::string& service) const {
  std::istringstream lines(readWholeFile(P() + "run/morvaned.listeners"));
  std::string name, address;
  int port = 0;
  while (lines >> name >> address >> port) {
    if (name == service) return {address, port};
  }
  return {"", 0};
}

std::unique_ptr<TestChild> AttackFixture::asStranger(const std::function<int()>& body) const {
  const LocalAccount& account = stranger;
  return std::make_unique<TestChild>([&account, body] { return account.become() ? body() : 98; });
}

HttpResponse AttackFixture::login() const {
  return httpRequest(url("/cgi-bin/zdb-login.exe"), "", "WIT_env=demo&WIT_userid=demo&WIT_passwd=demo");
}

HttpResponse AttackFixture::visit(const std::string& templateName) const {
  return httpRequest(url("/cgi-bin/zdb-get.exe?WIT_template=" + templateName));
}

std::string unreachablePage() {
  return "<html><head><title>Morvane: Error Information</title></head><body><h1>Morvane error (CGI)</h1>\r\n"
         "<h2>2003 : Unable to contact Morvane server.<br>Please contact the server "
         "administrator.</h2></body>"
         "</html>\r\n";
}
