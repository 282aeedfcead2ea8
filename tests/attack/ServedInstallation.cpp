// The attacks' installation: its environments, its tools, a visitor and a login.
#include "tests/attack/ServedInstallation.h"

#include <fstream>
#include <regex>

#include "dispatcher/tests/PublicTestSupport.h"

namespace {

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

ServedInstallation::ServedInstallation() {
  if (!failure().empty()) return;
  ProgramRun add;
  add.command = {P() + "sbin/mvdb", "--db", P() + "db/gallery.dbenv", "user", "add", kPoolUser};
  add.input = std::string(kPoolPassword) + "\n";
  poolAccount_ = runProgram(add).status == 0;
}

std::string ServedInstallation::pool() const { return publictest::logWithoutDates(serverLog()); }

bool ServedInstallation::serve(int sessions, const std::string& publicSettings,
                               const std::string& serverSettings) {
  const std::string environment = P() + "demo/attack-public.env";
  writeText(environment, "dbname = gallery\ndbenvfile = " + P() + "db/gallery.dbenv\nuserid = " + kPoolUser +
                             "\npasswd = " + kPoolPassword + "\n" + publicSettings);
  if (run("mvimpenv", {"-f", environment, "-r", "public", "-y"}).status != 0) return false;
  writeServerEnvironment("maxconnection = 50\nnumberpublicsessions = " + std::to_string(sessions) +
                         "\nserverlog = " + serverLog() + "\nserverloglevel = 2\n" + serverSettings);
  return startServers();
}

ProgramResult ServedInstallation::run(const std::string& program,
                                      const std::vector<std::string>& arguments) const {
  ProgramRun run;
  run.command = {P() + "sbin/" + program};
  run.command.insert(run.command.end(), arguments.begin(), arguments.end());
  run.patience = std::chrono::minutes(1);
  return runProgram(run);
}

HttpResponse ServedInstallation::anonymousGet(const std::string& templateName) const {
  return httpRequest(site() + "/cgi-bin/zdb-get.exe?WIT_template=" + templateName);
}

int ServedInstallation::login(const std::string& environment) const {
  HttpResponse answer = httpRequest(site() + "/cgi-bin/zdb-login.exe", "",
                                    "WIT_env=" + environment + "&WIT_userid=demo&WIT_passwd=demo");
  std::smatch found;
  const std::regex sessionCookie("MV_SES_ID_[^=]*=([0-9]+)");
  for (const std::string& cookie : answer.setCookies()) {
    if (std::regex_search(cookie, found, sessionCookie)) return std::stoi(found[1]);
  }
  return 0;
}
