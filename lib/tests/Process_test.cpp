// Processes: children started over a real TCP connection, the enrolled-process list they leave when they end,
// stopping them, the timer of the running process, and the termination event of a dispatcher-like program.
#include "lib/Process.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lib/Exception.h"
#include "lib/SocketStream.h"
#include "lib/System.h"
#include "lib/platform/ChildProcess.h"
#include "lib/tests/process/TestInstallation.h"

namespace {

// A connected TCP pair on the loopback: ours stays in the test, theirs is what a dispatcher accepts.
struct Connection {
  Connection() {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(0, listen(listener, 1));
    EXPECT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    ours = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(0, connect(ours, reinterpret_cast<sockaddr*>(&address), sizeof address));
    theirs = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
  }
  ~Connection() { close(ours); }
  int ours = -1;
  int theirs = -1;  // taken over by a SocketStream
};

// Ends a child however a test ends and waits until it has been collected (by its waiter thread, or by the
// test), so that no test leaves a child behind for the next one in the same program to find.
struct KillOnExit {
  ~KillOnExit() {
    for (pid_t pid : pids) ChildProcess::terminate(pid);
    for (pid_t pid : pids) waitUntil([pid] { return !ChildProcess::exists(pid); }, std::chrono::seconds(5));
  }
  std::vector<pid_t> pids;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(nullptr, Process::processes()); }
  void TearDown() override {
    EXPECT_TRUE(waitUntil([] { return Process::processes() == nullptr; }));
  }

  TestInstallation installation;
};

TEST_F(ProcessTest, ChildTalksOverTheAcceptedConnectionAndLeavesTheListWhenItEnds) {
  Connection connection;
  auto* stream = new SocketStream(connection.theirs);
  Process child(installation.program("mvtest-echo").c_str(), stream);
  child.enroll();
  child.enroll();  // once only
  ASSERT_NE(nullptr, Process::processes());
  EXPECT_EQ(1, Process::processes()->count());
  child.start();
  KillOnExit guard{{child.id()}};
  delete stream;  // the child keeps the connection
  EXPECT_NE(getpid(), child.id());
  EXPECT_TRUE(Process::isAlive(child.id()));

  const std::string line = "GET through the child\r\n";
  ASSERT_EQ(static_cast<ssize_t>(line.size()), write(connection.ours, line.data(), line.size()));
  shutdown(connection.ours, SHUT_WR);
  EXPECT_EQ(line, readAll(connection.ours));
  EXPECT_TRUE(waitUntil([] { return Process::processes() == nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return !Process::isAlive(child.id()); }));
}

TEST_F(ProcessTest, BareNameRunsFromSbinOfTheInstallationAndAPathAsItIs) {
  System::setProgramPath((installation.root() + "/sbin/mvtest").c_str());
  struct Case {
    std::string command;
  } cases[] = {{"mvtest-report"}, {installation.program("mvtest-report")}};
  for (const Case& c : cases) {
    Connection connection;
    auto stream = std::make_unique<SocketStream>(connection.theirs);
    Process child(c.command.c_str(), stream.get());
    child.start();
    KillOnExit guard{{child.id()}};
    stream.reset();
    std::string report = readAll(connection.ours);
    EXPECT_NE(std::string::npos, report.find("argv0=" + installation.program("mvtest-report") + "\n"))
        << report;
    EXPECT_NE(std::string::npos, report.find("fds=0 1 2\n")) << report;
    EXPECT_NE(std::string::npos, report.find("stderr=/dev/null\n")) << report;
  }
  System::setProgramPath(nullptr);
}

TEST_F(ProcessTest, ProgramThatCannotRunThrowsAndLeavesNoChildBehind) {
  System::setProgramPath((installation.root() + "/sbin/mvtest").c_str());
  for (const std::string& command :
       {std::string("no-such-program"), installation.root() + "/no/such/program"}) {
    Process child(command.c_str(), nullptr);
    child.enroll();
    EXPECT_THROW(child.start(), CannotCreateConcurrentException) << command;
    EXPECT_EQ(nullptr, Process::processes()) << command;
    int status;
    errno = 0;
    EXPECT_EQ(-1, waitpid(-1, &status, WNOHANG)) << command;
    EXPECT_EQ(ECHILD, errno) << command;
    EXPECT_FALSE(hasZombieChild()) << command;
  }
  Process withoutCommand(nullptr, nullptr);
  EXPECT_THROW(withoutCommand.start(), CannotCreateConcurrentException);
  System::setProgramPath(nullptr);
}

TEST_F(ProcessTest, StopEndsTheChildAndNothingOnceItHasEnded) {
  Process child(installation.program("mvtest-sleep").c_str(), nullptr);
  child.enroll();
  child.start();
  KillOnExit guard{{child.id()}};
  int pid = child.id();
  EXPECT_TRUE(Process::isAlive(pid));
  EXPECT_THROW(child.start(), CannotCreateConcurrentException);  // its child is still running
  child.stop();
  EXPECT_TRUE(waitUntil([] { return Process::processes() == nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return !Process::isAlive(pid); }));
  child.stop();
  // Ended: enrolling it again would leave it on the list for ever.
  child.enroll();
  EXPECT_EQ(nullptr, Process::processes());
}

TEST_F(ProcessTest, DeletedProcessLeavesTheListWhileItsChildRunsOn) {
  auto* child = new Process(installation.program("mvtest-sleep").c_str(), nullptr);
  child->enroll();
  child->start();
  int pid = child->id();
  KillOnExit guard{{pid}};
  delete child;
  EXPECT_EQ(nullptr, Process::processes());
  EXPECT_TRUE(Process::isAlive(pid));
  ChildProcess::terminate(pid);
  EXPECT_TRUE(waitUntil([&] { return !Process::isAlive(pid); }));
}

TEST(ProcessIds, IsAliveOnlyForProcessesThatExist) {
  EXPECT_TRUE(Process::isAlive(getpid()));
  EXPECT_FALSE(Process::isAlive(0));
  EXPECT_FALSE(Process::isAlive(-1));
  Process unstarted("anything", nullptr);
  EXPECT_EQ(getpid(), unstarted.id());
}

// What a timer handler records.
struct Expiries {
  std::atomic<int> count{0};
  std::atomic<bool> onMainThread{false};
  std::thread::id mainThread = std::this_thread::get_id();
  Process* rearm = nullptr;  // when set, the first expiry arms this timer once more (or deletes it)
};

int recordExpiry(int, void* object) {
  auto* expiries = static_cast<Expiries*>(object);
  if (std::this_thread::get_id() == expiries->mainThread) expiries->onMainThread = true;
  if (++expiries->count == 1 && expiries->rearm != nullptr) expiries->rearm->setTimer(1, nullptr);
  return 0;
}

// Tells when it is deleted.
class CountedHandler : public Handler {
 public:
  CountedHandler(Expiries& expiries, std::atomic<int>& deletions)
      : Handler(recordExpiry, &expiries), deletions_(deletions) {}
  ~CountedHandler() override { ++deletions_; }

 private:
  std::atomic<int>& deletions_;
};

TEST(RunningProcessTimer, RunningProcessFiresItsHandlerOnceOffTheCallingThread) {
  Process self;
  EXPECT_EQ(getpid(), self.id());
  ASSERT_NE(nullptr, Process::processes());
  EXPECT_EQ(&self, Process::processes()->find(&self));
  Expiries expiries;
  self.setTimer(1, new Handler(recordExpiry, &expiries));
  ASSERT_TRUE(waitUntil([&] { return expiries.count == 1; }));
  // A second expiry would come a second after the first.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(1, expiries.count);
  EXPECT_FALSE(expiries.onMainThread);
  // self.stop() would end this process if it acted on the running process.
  self.stop();
}

TEST(RunningProcessTimer, CancelFiresNothingAndANewHandlerReplacesTheOld) {
  Process self;
  Expiries first, second;
  std::atomic<int> deletions{0};
  self.setTimer(1, new CountedHandler(first, deletions));
  self.setTimer(0, nullptr);
  self.setTimer(0, nullptr);  // nothing pending: harmless
  // Past the second the cancelled timer had.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(0, first.count);
  EXPECT_EQ(0, deletions);

  self.setTimer(1, nullptr);  // the stored handler is kept
  self.setTimer(1, new CountedHandler(second, deletions));
  EXPECT_EQ(1, deletions);
  ASSERT_TRUE(waitUntil([&] { return second.count == 1; }));
  EXPECT_EQ(0, first.count);
}

TEST(RunningProcessTimer, HandlerMayArmTheTimerAgain) {
  Process self;
  Expiries expiries;
  expiries.rearm = &self;
  self.setTimer(1, new Handler(recordExpiry, &expiries));
  EXPECT_TRUE(waitUntil([&] { return expiries.count == 2; }));
}

int deleteProcess(int, void* object) {
  auto* expiries = static_cast<Expiries*>(object);
  delete expiries->rearm;
  ++expiries->count;
  return 0;
}

TEST(RunningProcessTimer, HandlerMayDeleteTheProcessObject) {
  Expiries expiries;
  expiries.rearm = new Process();
  expiries.rearm->setTimer(1, new Handler(deleteProcess, &expiries));
  ASSERT_TRUE(waitUntil([&] { return expiries.count == 1; }));
  EXPECT_TRUE(waitUntil([] { return Process::processes() == nullptr; }));
  // Gone for good: another object of the running process works as the first did.
  Process self;
  Expiries again;
  self.setTimer(1, new Handler(recordExpiry, &again));
  EXPECT_TRUE(waitUntil([&] { return again.count == 1; }));
}

TEST(RunningProcessTimer, ChildObjectsCountNoTime) {
  Expiries expiries;
  std::atomic<int> deletions{0};
  {
    Process child("anything", nullptr);
    child.setTimer(1, new CountedHandler(expiries, deletions));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  }
  EXPECT_EQ(0, expiries.count);
  EXPECT_EQ(1, deletions);
}

// A dispatcher-like program with three children; ended through its termination event or a signal.
// Whether process pid has set up its own handling of SIGTERM (a handler, or ignoring it).
bool handlesTerminate(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (SIGTERM - 1);
  unsigned long long handled = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
      handled |= std::stoull(line.substr(7), nullptr, 16);
  }
  return (handled & bit) != 0;
}

// Every child is asked to end (SIGTERM), so that it can clean up after itself; one that does not end within
// the grace period (the last one of the stubborn run) is killed.
TEST(ProcessTermination, StopsEveryChildRunsTheHandlerAndExitsWithZero) {
  // Children of the program that it leaves behind come to this process, which can then tell how they ended.
  ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
  enum Trigger { Event, Terminate, Interrupt, StubbornChild };
  for (Trigger trigger : {Event, Terminate, Interrupt, StubbornChild}) {
    TestInstallation installation;
    std::string marker = installation.root() + "/marker";
    setenv("MORVANE_TEST_CHILDREN", "3", 1);
    setenv("MORVANE_TEST_MARKER", marker.c_str(), 1);
    if (trigger == StubbornChild) setenv("MORVANE_TEST_STUBBORN", "1", 1);
    int output[2];
    ASSERT_EQ(0, pipe2(output, O_CLOEXEC));
    pid_t dispatcher = ChildProcess::spawn(installation.program("mvtest-dispatcher").c_str(), -1, output[1]);
    close(output[1]);
    ASSERT_GT(dispatcher, 0);
    KillOnExit guard{{dispatcher}};

    std::vector<pid_t> children;
    std::string text;
    char buffer[256];
    ssize_t got;
    while (text.find("ready\n") == std::string::npos && (got = read(output[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, got);
    }
    close(output[0]);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line) && line != "ready") children.push_back(std::stoi(line));
    guard.pids.insert(guard.pids.end(), children.begin(), children.end());
    ASSERT_EQ(3u, children.size()) << text;
    for (pid_t child : children) EXPECT_TRUE(ChildProcess::exists(child));
    for (pid_t child : children) ASSERT_TRUE(waitUntil([&] { return handlesTerminate(child); })) << child;

    std::string eventName = "Morvane_" + std::to_string(dispatcher);
    switch (trigger) {
      case Event: {
        // Set as another program would: by the semaphore's own name.
        sem_t* event = sem_open(("/" + eventName).c_str(), 0);
        ASSERT_NE(SEM_FAILED, event);
        EXPECT_EQ(0, sem_post(event));
        sem_close(event);
        break;
      }
      case Terminate:
      case StubbornChild:
        kill(dispatcher, SIGTERM);
        break;
      case Interrupt:
        kill(dispatcher, SIGINT);
        break;
    }
    int status = ChildProcess::reap(dispatcher);
    EXPECT_TRUE(WIFEXITED(status)) << trigger;
    EXPECT_EQ(0, WEXITSTATUS(status)) << trigger;
    std::ifstream markerFile(marker);
    std::string written;
    std::getline(markerFile, written);
    EXPECT_EQ("children=0", written) << trigger;
    for (pid_t child : children) {
      EXPECT_TRUE(waitUntil([&] {
        int childStatus;
        pid_t collected = waitpid(child, &childStatus, WNOHANG);
        return collected < 0 || collected == child;
      }));
      EXPECT_FALSE(ChildProcess::exists(child)) << trigger;
    }
    for (std::size_t i = 0; i < children.size(); ++i) {
      const bool stubborn = trigger == StubbornChild && i + 1 == children.size();
      EXPECT_EQ(std::filesystem::exists(marker + "." + std::to_string(children[i])), !stubborn)
          << trigger << " child " << i;
    }
    EXPECT_EQ(SEM_FAILED, sem_open(("/" + eventName).c_str(), 0)) << "the event outlived its process";
    unsetenv("MORVANE_TEST_STUBBORN");
  }
  unsetenv("MORVANE_TEST_CHILDREN");
  unsetenv("MORVANE_TEST_MARKER");
}

}  // namespace
