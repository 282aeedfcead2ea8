// TCP listeners: the port they listen on, the address they are reachable on, and their failures.
#include "lib/ServerSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "lib/Exception.h"
#include "lib/System.h"
#include "lib/platform/ComputerName.h"
#include "lib/platform/Socket.h"
#include "lib/tests/StreamTestSupport.h"

namespace {

// Tests ServerSocket with real connections to the address of this computer's own name. Listeners
// are mostly made on port 0, which lets the system choose a free port, and clients then connect to
// what port() reports. Connections queue in the kernel, so one thread can connect, write and
// accept in turn. Two failures are provoked one layer lower, in Socket::listen, because the
// listener itself offers no way to reach them.
std::string hostName() { return System::hostName()->text(); }

class ServerSocketTest : public ::testing::Test {
 protected:
  OwnInstallation installation_;
};

TEST_F(ServerSocketTest, ListensOnTheAddressOfTheComputerName) {
  ServerSocket listener(0);
  ASSERT_TRUE(listener.isOpen());
  ASSERT_GT(listener.port(), 0);
  // A plain system socket as the client, so this test checks the listener without relying on
  // SocketStream's own connecting.
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(listener.port()));
  address.sin_addr = *ComputerName::ipv4Address(hostName().c_str());
  EXPECT_EQ(listener.address().s_addr, address.sin_addr.s_addr);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::unique_ptr<SocketStream> accepted = listener.accept();
  ASSERT_TRUE(accepted);
  ASSERT_EQ(::write(client, "hello\r\n", 7), 7);
  std::unique_ptr<String> line = accepted->readLine(0);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "hello\r\n");
  ::close(client);
}

TEST_F(ServerSocketTest, ClientsAreAcceptedOneAfterTheOther) {
  ServerSocket listener(0);
  SocketStream first(hostName().c_str(), listener.port());
  SocketStream second(hostName().c_str(), listener.port());
  first.writeLine("first");
  // Both lines are sent before anything is accepted; the loop then proves that the queue is served
  // in the order of connecting.
  second.writeLine("second");
  for (const char* expected : {"first", "second"}) {
    std::unique_ptr<SocketStream> accepted = listener.accept();
    std::unique_ptr<String> line = accepted->readLine(1);
    ASSERT_TRUE(line);
    EXPECT_STREQ(line->text(), expected);
  }
}

TEST_F(ServerSocketTest, AClientThatGaveUpBeforeTheAcceptDoesNotStopTheListener) {
  ServerSocket listener(0);
  {
    // A reset instead of an orderly end: the connection dies in the queue.
    SocketStream quitter(hostName().c_str(), listener.port());
    // Lingering switched on with a time of zero makes close send a reset, where it would otherwise
    // end the connection in order.
    linger abort{1, 0};
    setsockopt(quitter.outputFd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  SocketStream next(hostName().c_str(), listener.port());
  next.writeLine("still here");
  std::unique_ptr<String> line;
  // The reset connection may still be handed out by accept, in which case its read gives no line,
  // or it may already be gone. Two rounds cover both cases.
  for (int i = 0; i < 2 && !line; ++i) line = listener.accept()->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "still here");
  EXPECT_TRUE(listener.isOpen());
}

TEST_F(ServerSocketTest, ThePortOfAServiceComesFromTheInstallation) {
  int port;
  {
    // The probe finds a free port and gives it up at the end of the block, so that the service can
    // be defined with that number and the listener can bind it.
    ServerSocket probe(0);
    port = probe.port();
  }
  installation_.writeServices("mvlisten " + std::to_string(port) + "/tcp\n");
  ServerSocket listener("mvlisten", 0);
  EXPECT_EQ(listener.port(), port);
  SocketStream client(hostName().c_str(), "mvlisten", 0);
  EXPECT_TRUE(listener.accept());
  EXPECT_THROW(ServerSocket("mvlisten-undefined", 0), CannotGetServiceException);
}

TEST_F(ServerSocketTest, APortInUseIsAddressInUse) {
  ServerSocket listener(0);
  try {
    ServerSocket second(listener.port());
    FAIL() << "two listeners on one port";
  } catch (const NetworkException& e) {
    // The handler takes the general NetworkException, so the name is what tells a busy port from
    // other network failures.
    EXPECT_STREQ(e.name(), "AddressInUseException");
  }
}

TEST_F(ServerSocketTest, AComputerNameThatResolvesNowhereListensOnTheLoopback) {
  if (geteuid() != 0) GTEST_SKIP() << "a computer name of the test's own needs root (a UTS namespace)";
  // A minimal container: its own name, and no /etc/hosts or DNS entry that knows it.
  TestChild child([] {
    const std::string nowhere = "morvane-nowhere.invalid";
    if (unshare(CLONE_NEWUTS) != 0 || sethostname(nowhere.c_str(), nowhere.size()) != 0) return 9;
    if (ComputerName::ownNameResolves()) return 10;
    std::optional<in_addr> own = ComputerName::ipv4Address(nowhere.c_str());
    if (!own || ntohl(own->s_addr) != INADDR_LOOPBACK) return 11;
    if (ComputerName::ipv4Address("another-nowhere.invalid")) return 12;
    ServerSocket listener(0);
    if (ntohl(listener.address().s_addr) != INADDR_LOOPBACK) return 13;
    // What the front ends and the sessions do: connect by the computer name.
    SocketStream client(nowhere.c_str(), listener.port());
    std::unique_ptr<SocketStream> accepted = listener.accept();
    return accepted != nullptr ? 0 : 14;
  });
  EXPECT_EQ(child.wait(), 0);
}

TEST_F(ServerSocketTest, AnAddressOfAnotherMachineCannotBeBound) {
  // The listener binds the computer name's address; the socket layer beneath is given one of the
  // documentation network, which no machine has.
  in_addr foreign{};
  ASSERT_EQ(inet_pton(AF_INET, "192.0.2.1", &foreign), 1);
  try {
    Socket::listen(foreign, 0, 5);
    FAIL() << "bound an address of another machine";
  } catch (const NetworkException& e) {
    EXPECT_STREQ(e.name(), "CannotBindSocketException");
  }
}

TEST_F(ServerSocketTest, AFullDescriptorTableIsReported) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need free descriptors to check types";
  // The listener's socket is made after the host name lookup, which needs descriptors of its own; so the
  // socket layer the listener makes its socket with is filled up directly.
  TestChild child([] {
    // Looked up while descriptors are still free, since the lookup needs some itself.
    std::optional<in_addr> address = ComputerName::ipv4Address(hostName().c_str());
    if (!address) return 9;
    int highest = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      if (isOpenDescriptor(fd)) highest = fd;
    }
    // Every gap below the highest open descriptor is filled with a copy of descriptor 0. With 0,
    // 1, 2 and 5 open, 3 and 4 are filled and the limit becomes 6, so no number is left for a new
    // socket.
    for (int fd = 0; fd <= highest; ++fd) {
      if (!isOpenDescriptor(fd)) dup2(0, fd);
    }
    rlimit limit{static_cast<rlim_t>(highest + 1), static_cast<rlim_t>(highest + 1)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
    try {
      Socket::listen(*address, 0, 5);
    } catch (const NetworkException& e) {
      // Each way to fail has its own exit code, so the value from wait() shows which step went
      // wrong.
      return std::string(e.name()) == "DescriptorTableIsFullException" ? 0 : 11;
    }
    return 12;
  });
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
