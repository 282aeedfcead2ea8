// PostgreSQL servers for the tests.
#include "zdb/tests/PgServer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/ProgramRun.h"
#include "testing/TestPorts.h"

namespace zdbtest {
namespace {

const char kBinaries[] = "/usr/lib/postgresql/15/bin";
// The limit for a server to come up, and again for it to stop before it is killed.
constexpr auto kPatience = std::chrono::seconds(30);

// The account the server runs as: postgres when this process is root, this process's own otherwise.
struct Account {
  uid_t uid;
  gid_t gid;
};

// PostgreSQL refuses to run as root, so a root process needs the other account. Returns false with
// why set if there is none.
bool serverAccount(Account& account, std::string& why) {
  if (geteuid() != 0) {
    account = Account{geteuid(), getegid()};
    return true;
  }
  struct passwd* pw = getpwnam("postgres");
  if (pw == nullptr) {
    why = "the tests run as root and there is no account \"postgres\" to run PostgreSQL as";
    return false;
  }
  account = Account{pw->pw_uid, pw->pw_gid};
  return true;
}

// Runs a program as account with its output appended to log; returns its pid, or -1.
pid_t spawnAs(const Account& account, const std::vector<std::string>& command, const std::string& log) {
  // The pointers lead into the strings of command, which outlive the call to execv. The list is
  // built before the fork, so the child need not allocate memory for it.
  std::vector<char*> argv;
  for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  // The parent leaves here with the pid, or with -1 if the fork failed; the rest runs in the child
  // alone.
  if (pid != 0) return pid;
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int null = open("/dev/null", O_RDONLY);
  if (out < 0 || null < 0) _exit(126);
  dup2(null, 0);
  dup2(out, 1);
  dup2(out, 2);
  // The order matters: groups and group id can be changed only while the process is still root, so
  // setuid comes last.
  if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(account.gid) != 0 || setuid(account.uid) != 0))
    _exit(126);
  // Returns only on failure, and then the child must end without going on as a second copy of the
  // test. There is no search through PATH, so command starts with a full path.
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for the program to end. A failed fork, a failed wait and a death by signal all give -1, so
// 0 means a normal, successful exit.
int runAs(const Account& account, const std::vector<std::string>& command, const std::string& log) {
  pid_t pid = spawnAs(account, command, log);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void chownTree(const std::string& path, const Account& account) {
  if (geteuid() != 0) return;
  // The iterator below yields what lies inside path but not path itself, so that is changed first.
  chown(path.c_str(), account.uid, account.gid);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
    // lchown changes a symbolic link itself and not the file it points to.
    lchown(entry.path().c_str(), account.uid, account.gid);
  }
}

std::string randomHex() {
  std::random_device random;
  std::ostringstream out;
  // Four random numbers of up to 8 digits each. Leading zeros are not written, so the length
  // varies up to 32.
  for (int i = 0; i < 4; i++) out << std::hex << random();
  return out.str();
}

// A file that cannot be read gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The cluster every server of this build tree starts from: made once, under a lock, by whichever test comes
// first. It lies below /tmp, where the server's account can reach it whatever the build tree's folders allow.
// Returns its folder, or empty with why set.
std::string templateCluster(const Account& account, std::string& why) {
  // The user id and the build folder are part of the name, so different users and build trees do
  // not share a cluster.
  std::string folder = "/tmp/morvane-pg-template-" + std::to_string(geteuid()) + "-" +
                       std::to_string(std::hash<std::string>()(MORVANE_BUILD_DIR));
  // Written as the very last step. A folder without it was left by an interrupted or failed run
  // and is made anew.
  std::string ready = folder + "/ready";
  // The lock file lies beside the folder, because the folder is deleted below. O_CLOEXEC keeps
  // initdb from inheriting the descriptor and with it the lock.
  int lock = open((folder + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    why = "cannot lock the template cluster's folder";
    return std::string();
  }
  // Closing the descriptor releases the lock on each return path below.
  struct Unlock {
    int fd;
    ~Unlock() { close(fd); }
  } unlock{lock};
  // Checked only under the lock: a test that waited while another made the cluster finds it ready
  // here.
  if (access(ready.c_str(), F_OK) == 0) return folder;

  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  mkdir(folder.c_str(), 0700);
  std::string password = randomHex();
  std::ofstream(folder + "/admin-password") << password << "\n";
  // initdb runs as account, so it must own the folder it writes to and the password file it reads.
  chownTree(folder, account);
  std::string log = folder + "/initdb.log";
  int rc = runAs(account,
                 {std::string(kBinaries) + "/initdb", "-D", folder + "/data", "-U", PgServer::kAdmin,
                  "--pwfile=" + folder + "/admin-password", "-A", "scram-sha-256", "--no-sync",
                  "--no-instructions", "-E", "SQL_ASCII", "--locale=C"},
                 log);
  if (rc != 0) {
    why = "initdb failed:\n" + readFile(log);
    return std::string();
  }
  std::ofstream(ready) << "made by initdb\n";
  return folder;
}

}  // namespace

// Does not throw for a missing or failing server: it returns early with the reason in
// unavailable_, which callers check before using the server.
PgServer::PgServer(const std::string& address, const std::string& clients) : address_(address) {
  if (access((std::string(kBinaries) + "/postgres").c_str(), X_OK) != 0) {
    unavailable_ = std::string("PostgreSQL 15 is not installed (") + kBinaries +
                   "/postgres; scripts/install-deps.sh installs it)";
    return;
  }
  Account account;
  if (!serverAccount(account, unavailable_)) return;
  std::string cluster = templateCluster(account, unavailable_);
  if (cluster.empty()) return;

  char pattern[] = "/tmp/zdbpg-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    unavailable_ = "mkdtemp failed";
    return;
  }
  folder_ = pattern;
  std::error_code error;
  // Copying a finished cluster spares each server its own initdb. It needs no lock, since a
  // cluster marked ready is not changed again.
  std::filesystem::copy(cluster + "/data", folder_ + "/data", std::filesystem::copy_options::recursive,
                        error);
  if (error) {
    unavailable_ = "cannot copy the template cluster: " + error.message();
    return;
  }
  if (!clients.empty())
    std::ofstream(folder_ + "/data/pg_hba.conf", std::ios::app)
        << "host all all " << clients << " scram-sha-256\n";
  // PostgreSQL does not start on a data folder that is open to other users.
  chmod((folder_ + "/data").c_str(), 0700);
  // Copies made by root belong to root, so they are handed to the server's account before it
  // starts.
  chownTree(folder_, account);
  adminPassword_ = readFile(cluster + "/admin-password");
  while (!adminPassword_.empty() && adminPassword_.back() == '\n') adminPassword_.pop_back();

  port_ = unusedPort();
  if (!start()) return;
  // libpq takes these as defaults, also in child processes. They hold for the whole process, so
  // with several servers the one made last decides.
  setenv("PGUSER", kAdmin, 1);
  setenv("PGPASSWORD", adminPassword_.c_str(), 1);
}

// Shared by the constructor and restart(). Port and data folder stay the same, so a conninfo
// handed out earlier is valid again after a restart.
bool PgServer::start() {
  Account account;
  if (!serverAccount(account, unavailable_)) return false;
  pid_ = spawnAs(account,
                 {std::string(kBinaries) + "/postgres",
                  "-D",
                  folder_ + "/data",
                  "-p",
                  std::to_string(port_),
                  "-c",
                  "listen_addresses=" + address_,
                  "-c",
                  "unix_socket_directories=" + folder_,
                  "-c",
                  "fsync=off",
                  "-c",
                  "synchronous_commit=off",
                  "-c",
                  "full_page_writes=off",
                  "-c",
                  "max_connections=200",
                  "-c",
                  "shared_buffers=16MB",
                  "-c",
                  "password_encryption=scram-sha-256"},
                 folder_ + "/server.log");
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Asked by PostgreSQL's own client program, so that a test of SQLite alone need not link libpq.
  ProgramRun ready;
  // Exits with 0 only when the server accepts connections; one that is still starting gives
  // another status and is asked again.
  ready.command = {std::string(kBinaries) + "/pg_isready",
                   "-q",
                   "-h",
                   address_,
                   "-p",
                   std::to_string(port_),
                   "-d",
                   "postgres",
                   "-t",
                   "2"};
  while (runProgram(ready).status != 0) {
    // A server that has ended is noticed at once and not after the full patience. waitpid has
    // collected it, so pid_ is cleared, or stop() might signal a later process with the same
    // number.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      unavailable_ = "PostgreSQL ended at its start:\n" + log();
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // pid_ stays set here, so that the destructor still stops the slow server.
      unavailable_ = "PostgreSQL did not come up in time:\n" + log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void PgServer::stop() {
  // Nothing to do if no server was started, or if it is stopped already.
  if (pid_ <= 0) return;
  kill(pid_, SIGINT);  // fast shutdown: ends the sessions and stops
  auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Polled without blocking, so that a server that hangs can be killed at the deadline; the second
  // waitpid then collects it.
  while (waitpid(pid_, nullptr, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

bool PgServer::restart() {
  stop();
  return start();
}

PgServer::~PgServer() {
  // The server must be gone before its data folder is. folder_ is empty if the constructor gave up
  // before making one.
  stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

// Holds neither user nor password: these come from the environment set by the constructor or from
// whoever logs in.
std::string PgServer::conninfo(const std::string& dbname) const {
  return "host=" + address_ + " port=" + std::to_string(port_) + " dbname=" + dbname;
}

std::string PgServer::log() const { return readFile(folder_ + "/server.log"); }

}  // namespace zdbtest
