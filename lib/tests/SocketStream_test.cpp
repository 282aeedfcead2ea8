// TCP connections on this machine: connecting by port and by service, the exchange of lines and bytes, peers
// that go away, and what the socket of a connection looks like to a child process.
#include "lib/SocketStream.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <string>
#include <thread>

#include "lib/Exception.h"
#include "lib/ServerSocket.h"
#include "lib/System.h"
#include "lib/tests/StreamTestSupport.h"

namespace {

std::string hostName() { return System::hostName()->text(); }

// A failed getsockopt also gives false, so a bad descriptor cannot pass for one with the option
// set.
bool noDelay(int socket) {
  int value = 0;
  socklen_t size = sizeof value;
  return getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &size) == 0 && value != 0;
}

// A listener and one connection to it, both ends as streams.
struct Connection {
  // One thread can do both steps because the kernel completes the connection in the listener's
  // queue; the client's constructor returns before accept is called.
  explicit Connection(ServerSocket& listener) {
    client = std::make_unique<SocketStream>(hostName().c_str(), listener.port());
    server = listener.accept();
  }
  std::unique_ptr<SocketStream> client;
  std::unique_ptr<SocketStream> server;
};

class SocketStreamTest : public ::testing::Test {
 protected:
  OwnInstallation installation_;
  // Port 0 lets the system pick a free port, which the tests then ask for with port().
  ServerSocket listener_{0};
};

TEST_F(SocketStreamTest, LinesTravelBothWaysWithTheirTerminators) {
  Connection c(listener_);
  // The terminator belongs to one end only: the client's writeLine further down still uses its
  // own.
  c.server->setLineTerminator("\r\n");
  c.server->writeLine("220 hello");
  c.server->write("no end yet, ");
  c.server->writeLine(String("now"));
  // An argument of 0 keeps the terminator, which makes the "\r\n" visible; the reads with 1 remove
  // it.
  std::unique_ptr<String> greeting = c.client->readLine(0);
  ASSERT_TRUE(greeting);
  EXPECT_STREQ(greeting->text(), "220 hello\r\n");
  std::unique_ptr<String> second = c.client->readLine(1);
  ASSERT_TRUE(second);
  EXPECT_STREQ(second->text(), "no end yet, now");
  c.client->writeLine("LGIN public");
  std::unique_ptr<String> command = c.server->readLine(1);
  ASSERT_TRUE(command);
  EXPECT_STREQ(command->text(), "LGIN public");
  EXPECT_STREQ(c.client->host(), hostName().c_str());
  EXPECT_EQ(c.client->port(), listener_.port());
  // An accepted connection was not opened by host name, so it has none to report.
  EXPECT_EQ(c.server->host(), nullptr);
}

TEST_F(SocketStreamTest, EveryConnectionHasNoDelayAndStaysWithThisProgram) {
  Connection c(listener_);
  for (SocketStream* end : {c.client.get(), c.server.get()}) {
    EXPECT_TRUE(noDelay(end->outputFd()));
    // One descriptor serves both directions, so the checks on outputFd cover the input as well.
    EXPECT_EQ(end->inputFd(), end->outputFd());
    EXPECT_TRUE(isCloseOnExec(end->outputFd()));
  }
  EXPECT_TRUE(c.server->isLocalPeer());
  EXPECT_TRUE(c.client->isLocalPeer());
}

TEST_F(SocketStreamTest, AMegabyteLineArrivesWhole) {
  Connection c(listener_);
  std::string line(1 << 20, 'm');
  line[12345] = 'q';
  // The line is 1048576 bytes, which can be more than the socket buffers hold. Written on the
  // test's own thread it could block for ever, as nobody would be reading yet.
  std::thread writer([&] { c.client->writeLine(line.c_str()); });
  std::unique_ptr<String> received = c.server->readLine(1);
  writer.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->length(), static_cast<int>(line.size()));
  EXPECT_EQ(std::string(received->text()), line);
}

TEST_F(SocketStreamTest, BytesAndChunksPassUnchanged) {
  Connection c(listener_);
  std::string bytes;
  // 3000 bytes run through all 256 values eleven times and then on to 183, so zero bytes, "\r" and
  // "\n" are all among them.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i % 256));
  c.client->write(bytes.data(), static_cast<int>(bytes.size()));
  // The close is what ends the loop below: without it readChunk would wait for more bytes instead
  // of returning null.
  c.client->close();
  EXPECT_EQ(c.client->outputFd(), -1);
  std::string received;
  while (std::unique_ptr<Chunk> chunk = c.server->readChunk())
    received.append(chunk->data(), chunk->length());
  EXPECT_EQ(received, bytes);
}

TEST_F(SocketStreamTest, APeerProcessThatDiesMidLineLeavesWhatItSent) {
  int port = listener_.port();
  std::string host = hostName();
  TestChild peer([&] {
    SocketStream stream(host.c_str(), port);
    stream.write("USER someone\r\nEXEC half");
    // _exit skips the destructor of stream, so the kernel closes the socket as it would for a
    // process that died. The return after it is not reached.
    _exit(0);
    return 0;
  });
  std::unique_ptr<SocketStream> server = listener_.accept();
  std::unique_ptr<String> whole = server->readLine(1);
  ASSERT_TRUE(whole);
  EXPECT_STREQ(whole->text(), "USER someone");
  std::unique_ptr<String> half = server->readLine(1);
  ASSERT_TRUE(half);
  EXPECT_STREQ(half->text(), "EXEC half");
  // The unfinished line is handed out once as it stands; only the read after it reports the end.
  EXPECT_EQ(server->readLine(1), nullptr);
  EXPECT_EQ(peer.wait(), 0);
}

TEST_F(SocketStreamTest, WritingToAPeerThatHasGoneIsLostQuietly) {
  Connection c(listener_);
  c.client->close();
  // Many writes: the first ones still go out, then the peer's reset; none may raise SIGPIPE.
  std::string block(64 * 1024, 'w');
  // 64 blocks of 64 KiB make 4 MiB, enough for writes to go on after the reset has come back.
  for (int i = 0; i < 64; ++i) c.server->writeLine(block.c_str());
  // After the reset a read gives the ordinary end of input, not an exception.
  EXPECT_EQ(c.server->readLine(1), nullptr);
}

TEST_F(SocketStreamTest, AChildKeepsAConnectionThisProgramHasClosed) {
  Connection c(listener_);
  // The dispatcher's way: a child takes the accepted socket, the dispatcher lets go of its own.
  int socket = c.server->outputFd();
  TestChild child([socket] {
    std::string reply = "from the child\n";
    return ::send(socket, reply.data(), reply.size(), 0) == static_cast<ssize_t>(reply.size()) ? 0 : 1;
  });
  // The child already has its copy of the socket, so this must only close the descriptor. A
  // shutdown would end the connection for both processes, and the child's reply could be lost.
  c.server.reset();
  EXPECT_EQ(child.wait(), 0);
  std::unique_ptr<String> line = c.client->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "from the child");
  // The end arrives only when no process holds the server's side any more: this program let go of
  // it above, and the child by exiting.
  EXPECT_EQ(c.client->readLine(1), nullptr);
}

TEST_F(SocketStreamTest, ServicesComeFromTheInstallationFirst) {
  ServerSocket other(0);
  installation_.writeServices(
      "# test services\n"
      "mvtest-udp   " +
      std::to_string(other.port()) +
      "/udp\n"
      "mvtest   " +
      std::to_string(listener_.port()) +
      "/tcp   mvalias  # comment\n"
      "mvtest-udp   " +
      std::to_string(other.port()) + "/tcp\n");
  // The default is 0, so the constructor can succeed only if the name was found; the same holds
  // for the alias.
  SocketStream byName(hostName().c_str(), "mvtest", 0);
  EXPECT_EQ(byName.port(), listener_.port());
  SocketStream byAlias(hostName().c_str(), "mvalias", 0);
  EXPECT_EQ(byAlias.port(), listener_.port());
  SocketStream tcpLine(hostName().c_str(), "mvtest-udp", 0);
  EXPECT_EQ(tcpLine.port(), other.port());
  // For an undefined name the third argument is the port to use, and with 0 the constructor
  // throws.
  SocketStream byDefault(hostName().c_str(), "mvtest-undefined", listener_.port());
  EXPECT_EQ(byDefault.port(), listener_.port());
  EXPECT_THROW(SocketStream(hostName().c_str(), "mvtest-undefined", 0), CannotGetServiceException);
}

TEST_F(SocketStreamTest, ConnectFailuresHaveTheirExceptions) {
  int port;
  {
    // The listener lives only in this block. Its port was free a moment ago and has no listener
    // once the block ends, so connecting to it is refused.
    ServerSocket gone(0);
    port = gone.port();
  }
  EXPECT_THROW(SocketStream(hostName().c_str(), port), CannotConnectSocketException);
  // The top-level domain "invalid" is reserved and never resolves, so the lookup fails before the
  // port matters.
  EXPECT_THROW(SocketStream("no-such-host.invalid", port), CannotGetHostInfoException);
  EXPECT_THROW(SocketStream(nullptr, port), CannotGetHostInfoException);
  EXPECT_THROW(SocketStream(-1), CannotConvertSocketToFdException);
  // Caught through the base class, the exception still reports the name of its own class.
  try {
    SocketStream stream(hostName().c_str(), port);
    FAIL() << "connected to a closed port";
  } catch (const NetworkException& e) {
    EXPECT_STREQ(e.name(), "CannotConnectSocketException");
  }
}

}  // namespace
