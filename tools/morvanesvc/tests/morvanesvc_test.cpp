// The service wrapper as the service manager sees it: its reports on a notification socket that the test
// binds, the dispatcher it starts and stops, the folder of temporary files it clears, and its failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/Protocol.h"
#include "lib/RegistryKey.h"
#include "lib/System.h"
#include "testing/TestChild.h"
#include "testing/TestConnection.h"
#include "testing/TestFiles.h"
#include "testing/TestPatience.h"
#include "tools/morvanesvc/tests/ServiceTestSupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kStartPending = "EXTEND_TIMEOUT_USEC=4000000\nSTATUS=Morvane Server is starting";
const std::string kRunning = "READY=1\nSTATUS=Morvane Server is running";
const std::string kStopPending = "STOPPING=1\nEXTEND_TIMEOUT_USEC=4000000\nSTATUS=Morvane Server is stopping";
const std::string kStopped = "STATUS=Morvane Server has stopped";

class MorvanesvcTest : public ::testing::Test {
 protected:
  // The texts of the notifications that arrive until the manager hears nothing more for a while, each
  // checked to come from the wrapper itself.
  std::vector<std::string> notificationsFrom(pid_t wrapper, std::size_t atLeast) {
    std::vector<std::string> texts;
    while (texts.size() < atLeast || !manager.quietFor(300)) {
      std::optional<Notification> notification = manager.next();
      if (!notification) break;
      EXPECT_EQ(notification->sender, wrapper) << notification->text;
      texts.push_back(notification->text);
    }
    return texts;
  }

  DispatcherInstallation installation;
  NotificationSocket manager{installation.path("notify")};
};

// A session's connection server: the greeting of a login on the dispatcher's port.
class Login {
 public:
  explicit Login(int port) : fd_(connectToLoopback(port)), reader_(fd_) {}
  ~Login() {
    if (fd_ >= 0) close(fd_);
  }
  std::string greeting() { return reader_.readUntil("\r\n"); }

 private:
  int fd_;
  TimedReader reader_;
};

TEST_F(MorvanesvcTest, ReportsItsStatesAndStopsTheDispatcherWithItsConnectionServers) {
  // A descriptor the wrapper inherits without close-on-exec must not reach the dispatcher.
  const std::string marker = writeWholeFile(installation.path("marker"), "");
  const int inherited = open(marker.c_str(), O_RDONLY);
  ASSERT_GE(inherited, 0);
  WrapperProcess wrapper(installation, manager.path());
  close(inherited);

  EXPECT_EQ(notificationsFrom(wrapper.pid(), 2), (std::vector<std::string>{kStartPending, kRunning}));
  const pid_t dispatcher = wrapper.runningDispatcher();
  ASSERT_GT(dispatcher, 0);
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(dispatcher) + "/fd")) {
    std::error_code ignored;
    EXPECT_NE(fs::read_symlink(fd.path(), ignored), marker) << fd.path();
  }

  Login first(installation.port());
  Login second(installation.port());
  EXPECT_EQ(first.greeting().substr(0, 3), "220");
  EXPECT_EQ(second.greeting().substr(0, 3), "220");
  std::vector<pid_t> servers = childrenOf(dispatcher);
  ASSERT_EQ(servers.size(), 2u);

  ASSERT_EQ(kill(wrapper.pid(), SIGTERM), 0);
  EXPECT_EQ(notificationsFrom(wrapper.pid(), 3),
            (std::vector<std::string>{kStopPending, kStopPending, kStopped}));
  EXPECT_EQ(wrapper.wait(), 0);
  EXPECT_TRUE(waitUntil([&] { return !isRunning(dispatcher); }));
  for (pid_t server : servers) EXPECT_TRUE(waitUntil([&] { return !isRunning(server); })) << server;

  // The dispatcher wrote its start line on the wrapper's standard output, and told the event log that it
  // started and stopped; the wrapper itself reported no error.
  EXPECT_EQ(wrapper.output(), "Start Morvane server\n");
  EXPECT_EQ(eventsOfType(installation.eventLog(), "Information").size(), 2u);
  EXPECT_EQ(eventsOfType(installation.eventLog(), "Error"), std::vector<std::string>{});
}

TEST_F(MorvanesvcTest, ClearsTheFilesOfTempAtTheStartAndAfterTheStopButKeepsItsFoldersAndWhatLinksPointTo) {
  const std::string temp = installation.location() + "TEMP/";
  writeWholeFile(temp + "morvane-homepage.123", "page");
  writeWholeFile(temp + ".hidden", "x");
  fs::create_directories(temp + "sub/deeper");
  writeWholeFile(temp + "sub/kept", "kept");
  const std::string outside = writeWholeFile(installation.path("outside"), "outside");
  fs::create_symlink(outside, temp + "link");
  fs::create_directory_symlink(installation.path(""), temp + "folderlink");

  WrapperProcess wrapper(installation, manager.path());
  ASSERT_GT(wrapper.runningDispatcher(), 0);

  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(temp)) left.push_back(entry.path().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{temp + "sub", temp + "sub/deeper", temp + "sub/kept"}));
  EXPECT_EQ(readWholeFile(outside), "outside");
  // What the sessions copy there while the service runs goes with the stop.
  writeWholeFile(temp + "morvane-homepage.456", "page");
  ASSERT_EQ(kill(wrapper.pid(), SIGTERM), 0);
  EXPECT_EQ(wrapper.wait(), 0);
  EXPECT_FALSE(fs::exists(temp + "morvane-homepage.456"));
  EXPECT_TRUE(fs::exists(temp + "sub/kept"));
}

TEST_F(MorvanesvcTest, ADispatcherKilledEndsTheServiceAsFailed) {
  WrapperProcess wrapper(installation, manager.path());
  EXPECT_EQ(notificationsFrom(wrapper.pid(), 2), (std::vector<std::string>{kStartPending, kRunning}));
  const pid_t dispatcher = wrapper.runningDispatcher();
  ASSERT_GT(dispatcher, 0);

  ASSERT_EQ(kill(dispatcher, SIGKILL), 0);
  // Straight from running to stopped: nobody asked it to stop.
  EXPECT_EQ(notificationsFrom(wrapper.pid(), 1), std::vector<std::string>{kStopped});
  // A killed dispatcher leaves its termination event's name behind; the test removes it at once, before its
  // id can come round to another dispatcher.
  sem_unlink(("/" + std::string(protocol::kTerminationEventPrefix) + std::to_string(dispatcher)).c_str());
  EXPECT_EQ(wrapper.wait(), 1);
  EXPECT_EQ(wrapper.output(), "Start Morvane server\nmorvanesvc: morvaned was killed by signal 9\n");
}

// Start failures: each ends the service at once, with the wrapper's error events.
struct StartFailure {
  const char* name;
  bool withLocation;
  std::vector<std::string> errorEvents;
};

class MorvanesvcStartFailureTest : public MorvanesvcTest,
                                   public ::testing::WithParamInterface<StartFailure> {};

TEST_P(MorvanesvcStartFailureTest, EndsTheServiceWithItsEvents) {
  if (!GetParam().withLocation) {
    ASSERT_EQ(RegistryKey(System::ServerProductKey).setValue("LOCATION", ""), 0);
  } else {
    fs::remove(installation.location() + "sbin/morvaned");
  }
  writeWholeFile(installation.location() + "TEMP/left", "");

  WrapperProcess wrapper(installation, manager.path());
  EXPECT_EQ(notificationsFrom(wrapper.pid(), 3),
            (std::vector<std::string>{kStartPending, kRunning, kStopped}));
  EXPECT_EQ(wrapper.wait(), 1);
  EXPECT_EQ(eventsOfType(installation.eventLog(), "Error"), GetParam().errorEvents);
  // Only a start that found the installation clears its TEMP.
  EXPECT_EQ(fs::exists(installation.location() + "TEMP/left"), !GetParam().withLocation);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MorvanesvcStartFailureTest,
    ::testing::Values(StartFailure{"NoProductLocation",
                                   false,
                                   {"0\tMorvane error: 2 Morvane Failed to find Product Location ",
                                    "0\tMorvane - Server failed to start"}},
                      StartFailure{"NoDispatcherProgram",
                                   true,
                                   {"0\tMorvane error: 2 Morvane CreateProcess failed to start",
                                    "0\tMorvane - Server failed to start"}}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return std::string(info.param.name); });

TEST_F(MorvanesvcTest, WithoutAServiceManagerItSaysSoAndStartsNothing) {
  writeWholeFile(installation.location() + "TEMP/left", "");
  for (const std::string& socket : {std::string(), installation.path("nobody-listens")}) {
    WrapperProcess wrapper(installation, socket);
    if (socket.empty()) {
      EXPECT_EQ(wrapper.wait(), 0);
      EXPECT_EQ(
          wrapper.output(),
          "morvanesvc: not started by the service manager (NOTIFY_SOCKET is not set); start the service "
          "with \"systemctl start morvane\", or run the dispatcher sbin/morvaned directly\n");
    } else {
      // A socket named but gone: the first report fails, and the service stops before it starts anything.
      EXPECT_EQ(wrapper.wait(), 1);
      EXPECT_EQ(wrapper.output(),
                "morvanesvc: cannot report to the service manager: No such file or directory\n");
    }
    EXPECT_TRUE(fs::exists(installation.location() + "TEMP/left")) << socket;
  }
  EXPECT_TRUE(manager.quietFor(100));
}

}  // namespace
