// Named pipes: where they live, one client at a time, waiting with a time limit, servers that die, and
// names that cannot be pipes.
#include "lib/ServerFifo.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "lib/Exception.h"
#include "lib/FifoStream.h"
#include "lib/platform/NamedPipe.h"
#include "lib/tests/StreamTestSupport.h"

namespace {

// Runs ServerFifo and FifoStream against each other over real Unix sockets and checks what each
// end reads, what happens to the socket file and which exception a failure raises. Most tests
// share this pipe name, and socketFile() must stay in step with it. Clients often connect and
// write before the server calls accept, in the same thread. That works because a listening socket
// queues connections and their data. Ends that must die abruptly or give up root run in a child
// process.
const char* const kPipe = "\\\\.\\PIPE\\MORVANE\\4242";

class ServerFifoTest : public ::testing::Test {
 protected:
  std::string socketFile() const { return installation_.location() + "run/pipe/MORVANE/4242"; }
  // Uses lstat, so a symbolic link to a socket does not count. A missing file and a file of
  // another kind both give false.
  bool socketFileExists() const {
    struct stat status;
    return lstat(socketFile().c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
  }

  // Built anew for each test, and destroyed after the servers and streams local to the test body,
  // so their cleanup still finds its folders.
  OwnInstallation installation_;
};

// The class name and message of what creating (or opening, as a client) the pipe name throws; "" when none.
std::pair<std::string, std::string> pipeFailure(const char* name, bool asServer) {
  // On success the server or client is destroyed at the end of its own block, so the pipe is
  // already closed again when the empty pair is returned.
  try {
    if (asServer) {
      ServerFifo server(name);
    } else {
      FifoStream client(name);
    }
  } catch (const Exception& e) {
    // A null message becomes "", because building a std::string from a null pointer is undefined.
    return {e.name(), e.message() ? e.message() : ""};
  }
  return {"", ""};
}

TEST_F(ServerFifoTest, APipeNameMapsToASocketBelowTheInstallation) {
  struct Case {
    const char* name;
    const char* path;
  };
  // A null path marks a name that must be refused. Valid names keep what follows the PIPE part,
  // whose case does not matter, with backslashes turned into slashes. Empty parts, "." and "..",
  // and a slash inside a part are refused, since the result is used as a file path.
  const Case cases[] = {
      {"\\\\.\\PIPE\\MORVANE\\42", "/p/run/pipe/MORVANE/42"},
      {"\\\\.\\pipe\\MORVANE\\42", "/p/run/pipe/MORVANE/42"},
      {"\\\\.\\PIPE\\single", "/p/run/pipe/single"},
      {"\\\\.\\PIPE\\a\\b\\c", "/p/run/pipe/a/b/c"},
      {"\\\\.\\PIPE\\MORVANE\\", nullptr},
      {"\\\\.\\PIPE\\", nullptr},
      {"\\\\.\\PIPE\\a\\\\b", nullptr},
      {"\\\\.\\PIPE\\..\\etc", nullptr},
      {"\\\\.\\PIPE\\a\\.", nullptr},
      {"\\\\.\\PIPE\\a/b", nullptr},
      {"MORVANE\\42", nullptr},
      {"\\\\server\\PIPE\\MORVANE\\42", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::optional<std::string> path = NamedPipe::socketPath(c.name, "/p/", problem);
    if (c.path == nullptr) {
      EXPECT_FALSE(path) << c.name;
      // A refusal must also explain itself, because callers put this text into their exceptions.
      EXPECT_FALSE(problem.empty()) << (c.name ? c.name : "null");
    } else {
      ASSERT_TRUE(path) << c.name << ": " << problem;
      EXPECT_EQ(*path, c.path);
    }
  }
}

TEST_F(ServerFifoTest, TheServerMakesItsSocketOpenToLocalAccountsAndRemovesItAtTheEnd) {
  {
    ServerFifo server(kPipe);
    EXPECT_TRUE(server.isOpen());
    // Open means that the server listens; connected means that it has accepted a client.
    EXPECT_FALSE(server.isConnected());
    EXPECT_STREQ(server.pipeName().text(), kPipe);
    struct stat status;
    ASSERT_EQ(lstat(socketFile().c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // Connecting to a Unix socket needs write permission on its file, hence 0666. The folder stays
    // at 0755, so other accounts can reach the socket but not remove or replace it.
    EXPECT_EQ(status.st_mode & 0777, 0666u);
    ASSERT_EQ(stat((installation_.location() + "run/pipe/MORVANE").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
  }
  EXPECT_FALSE(socketFileExists());
  // With no socket file the client gets this exception, not the CannotOpenNamedPipeException of a
  // socket that refuses it.
  EXPECT_EQ(pipeFailure(kPipe, false).first, "CannotGetNamedPipeInstanceException");
}

TEST_F(ServerFifoTest, ClientAndServerTalkInLines) {
  ServerFifo server(kPipe);
  FifoStream client(kPipe);
  EXPECT_STREQ(client.pipeName(), kPipe);
  std::unique_ptr<FifoStream> served = server.accept(5);
  ASSERT_TRUE(served);
  EXPECT_TRUE(server.isConnected());
  EXPECT_EQ(served->pipeName(), nullptr);
  client.setLineTerminator("\r\n");
  client.writeLine("SESS 4242");
  // An argument of 0 keeps the terminator in the returned line, while 1 strips it, as the read of
  // "150 go ahead" below shows.
  std::unique_ptr<String> line = served->readLine(0);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "SESS 4242\r\n");
  served->setLineTerminator("\r\n");
  served->writeLine("150 go ahead");
  line = client.readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "150 go ahead");
  for (Stream* end : {static_cast<Stream*>(&client), static_cast<Stream*>(served.get())}) {
    // Programs started by this process must not inherit either end; a stray copy would keep the
    // connection alive after its owner closed it.
    EXPECT_TRUE(isCloseOnExec(end->inputFd()));
  }
}

// Every client is greeted once, before anything else it is sent: at once when it has said nothing (it may be
// waiting for the greeting), and with its first answer when its line came with its connection.
TEST_F(ServerFifoTest, EveryClientIsGreetedOnceBeforeItsFirstAnswer) {
  const std::string greeting = "220 ready\r\n";
  ServerFifo server(kPipe);

  FifoStream silent(kPipe);
  silent.setLineTerminator("\r\n");
  // No line arrives, so the result is empty, yet the greeting has been sent during this wait.
  EXPECT_FALSE(server.nextLine(1, greeting, 5, 1024).has_value());
  std::unique_ptr<String> line = silent.readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "220 ready");
  silent.writeLine("HELO");
  // The greeting is passed again but must not be sent twice: the client's next line has to be "500
  // no".
  std::optional<ServerFifo::ClientLine> said = server.nextLine(5, greeting, 5, 1024);
  ASSERT_TRUE(said.has_value());
  EXPECT_EQ(said->text, "HELO");
  server.answer(said->client, "500 no\r\n");
  line = silent.readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "500 no");
  server.drop(said->client);

  // Covers both ways to reply: through the server with answer(), or through a stream of its own
  // obtained with take(). The held-back greeting must come first in both.
  for (bool taken : {false, true}) {
    SCOPED_TRACE(taken ? "taken" : "answered");
    FifoStream eager(kPipe);
    eager.setLineTerminator("\r\n");
    eager.writeLine("SESS 4242");
    said = server.nextLine(5, greeting, 5, 1024);
    ASSERT_TRUE(said.has_value());
    EXPECT_EQ(said->text, "SESS 4242");
    std::unique_ptr<FifoStream> served;
    if (taken) {
      served = server.take(said->client, 4096);
      served->write("330 go\r\n");
      served->flush();
    } else {
      server.answer(said->client, "330 go\r\n");
    }
    for (const char* expected : {"220 ready", "330 go"}) {
      line = eager.readLine(1);
      ASSERT_TRUE(line);
      EXPECT_STREQ(line->text(), expected);
    }
    // A taken client now belongs to the served stream, so just the answered one is left for the
    // server to drop.
    if (!taken) server.drop(said->client);
  }
}

TEST_F(ServerFifoTest, AMegabyteLineArrivesWhole) {
  ServerFifo server(kPipe);
  FifoStream client(kPipe);
  std::unique_ptr<FifoStream> served = server.accept(5);
  ASSERT_TRUE(served);
  std::string line(1 << 20, 'p');
  // A lone carriage return inside the line is data and must not end it.
  line[777] = '\r';
  // A megabyte can exceed what the socket buffers hold, so writing and reading in one thread could
  // block forever.
  std::thread writer([&] { served->writeLine(line.c_str()); });
  std::unique_ptr<String> received = client.readLine(1);
  // Joined before the assertion, because ASSERT_TRUE returns from the test on failure and
  // destroying a joinable thread ends the process.
  writer.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(std::string(received->text(), received->length()), line);
}

TEST_F(ServerFifoTest, AcceptGivesNullWhenNoClientCameInTime) {
  ServerFifo server(kPipe);
  EXPECT_EQ(server.accept(1), nullptr);
  EXPECT_TRUE(server.isOpen());
  // A client that comes while the server waits without limit is taken.
  std::thread late([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FifoStream client(kPipe);
    // The client closes right after writing, so its line must still be readable once its end is
    // gone.
    client.writeLine("late");
  });
  std::unique_ptr<FifoStream> served = server.accept();
  late.join();
  ASSERT_TRUE(served);
  std::unique_ptr<String> line = served->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "late");
}

TEST_F(ServerFifoTest, TheNextAcceptDisconnectsThePreviousClient) {
  ServerFifo server(kPipe);
  FifoStream first(kPipe);
  FifoStream second(kPipe);
  // Both clients are already queued with their data, so each accept below finds one waiting, in
  // the order they connected.
  first.writeLine("first");
  second.writeLine("second");
  std::unique_ptr<FifoStream> servedFirst = server.accept(5);
  ASSERT_TRUE(servedFirst);
  std::unique_ptr<String> line = servedFirst->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "first");

  std::unique_ptr<FifoStream> servedSecond = server.accept(5);
  ASSERT_TRUE(servedSecond);
  line = servedSecond->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "second");
  // The first client's connection is gone for both of its ends.
  EXPECT_EQ(first.readLine(1), nullptr);
  // Writing to the disconnected client must neither throw nor kill the process with SIGPIPE; the
  // text is simply lost.
  servedFirst->writeLine("lost");
  EXPECT_EQ(servedFirst->readLine(1), nullptr);
  // An accept that times out also lets the client before it go.
  EXPECT_EQ(server.accept(1), nullptr);
  EXPECT_FALSE(server.isConnected());
  EXPECT_EQ(second.readLine(1), nullptr);
}

TEST_F(ServerFifoTest, AClientThatDiesMidLineLeavesWhatItSent) {
  ServerFifo server(kPipe);
  TestChild client([] {
    FifoStream stream(kPipe);
    stream.write("EXEC\r\nWIT_templ");
    // Skips destructors, so the bytes must have left the process already and the kernel closes the
    // connection.
    _exit(0);
    return 0;
  });
  std::unique_ptr<FifoStream> served = server.accept(10);
  ASSERT_TRUE(served);
  std::unique_ptr<String> line = served->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "EXEC");
  // The end of the connection closes the unfinished line: "WIT_templ" is returned without a
  // terminator, and the next read gives null.
  line = served->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "WIT_templ");
  EXPECT_EQ(served->readLine(1), nullptr);
  EXPECT_EQ(client.wait(), 0);
}

TEST_F(ServerFifoTest, AwaitingTheNextClientLetsThePreviousGoAndTakesNobody) {
  ServerFifo server(kPipe);
  FifoStream first(kPipe);
  std::unique_ptr<FifoStream> servedFirst = server.accept(5);
  ASSERT_TRUE(servedFirst);
  servedFirst.reset();
  // The first client reads the end of its answer while the server waits for the next one.
  EXPECT_FALSE(server.awaitClient(50));
  EXPECT_FALSE(server.isConnected());
  EXPECT_EQ(first.readLine(1), nullptr);
  FifoStream second(kPipe);
  second.writeLine("second");
  EXPECT_TRUE(server.awaitClient(5000));
  EXPECT_TRUE(server.awaitClient(0));  // still waiting: awaiting takes no client
  std::unique_ptr<FifoStream> servedSecond = server.accept(5);
  ASSERT_TRUE(servedSecond);
  std::unique_ptr<String> line = servedSecond->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "second");
}

TEST_F(ServerFifoTest, AClosedStreamsDescriptorNumberIsNotTouchedAgain) {
  ServerFifo server(kPipe);
  FifoStream first(kPipe);
  std::unique_ptr<FifoStream> served = server.accept(5);
  ASSERT_TRUE(served);
  // Remembered so that the test can put an unrelated socket on the same number after the stream
  // has closed it.
  const int number = served->inputFd();
  served.reset();
  // The end of the answer reaches the client when its stream closes, before any later accept.
  EXPECT_EQ(first.readLine(1), nullptr);
  // Whatever the process opens next may get the same number; the next wait must leave it alone.
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  int other = pair[1];
  // Makes number one end of the new pair and other its peer, whichever numbers the system chose.
  // If number is 7 and the pair is 8 and 9, dup2 puts 8 on 7, the spare 8 is closed and other
  // stays 9.
  if (pair[1] == number) {
    other = pair[0];
  } else if (pair[0] != number) {
    ASSERT_EQ(dup2(pair[0], number), number);
    ::close(pair[0]);
  }
  EXPECT_FALSE(server.awaitClient(20));
  EXPECT_FALSE(server.isConnected());
  // Had the wait shut down or closed this number, the send would fail; MSG_NOSIGNAL turns a broken
  // connection into an error instead of a fatal signal.
  ASSERT_EQ(send(number, "x", 1, MSG_NOSIGNAL), 1);
  char byte = 0;
  EXPECT_EQ(recv(other, &byte, 1, 0), 1);
  EXPECT_EQ(byte, 'x');
  ::close(number);
  ::close(other);
}

TEST_F(ServerFifoTest, ThePipeOfADeadServerRefusesClientsAndIsReplaced) {
  TestChild deadServer([] {
    new ServerFifo(kPipe);
    // Gone without cleaning up, as a killed server goes.
    _exit(0);
    return 0;
  });
  ASSERT_EQ(deadServer.wait(), 0);
  ASSERT_TRUE(socketFileExists());
  // The file is still there but nobody listens behind it, which a client must see as if there were
  // no pipe.
  EXPECT_EQ(pipeFailure(kPipe, false).first, "CannotGetNamedPipeInstanceException");

  ServerFifo server(kPipe);
  FifoStream client(kPipe);
  client.writeLine("after the replacement");
  std::unique_ptr<FifoStream> served = server.accept(5);
  ASSERT_TRUE(served);
  std::unique_ptr<String> line = served->readLine(1);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "after the replacement");
}

TEST_F(ServerFifoTest, APipeALiveServerHasCannotBeCreatedAgain) {
  ServerFifo server(kPipe);
  auto [name, message] = pipeFailure(kPipe, true);
  EXPECT_EQ(name, "CannotCreateNamedPipeException");
  EXPECT_NE(message.find("in use"), std::string::npos) << message;
  // The failed attempt must not take the live server's file away with it.
  EXPECT_TRUE(socketFileExists());
  // Opening throws when the pipe cannot be reached, so this line alone checks that the first
  // server still listens.
  FifoStream client(kPipe);
}

TEST_F(ServerFifoTest, AFileThatIsNoPipeIsLeftAlone) {
  std::filesystem::create_directories(installation_.location() + "run/pipe/MORVANE");
  writeWholeFile(socketFile(), "not a socket");
  auto [name, message] = pipeFailure(kPipe, true);
  EXPECT_EQ(name, "CannotCreateNamedPipeException");
  EXPECT_NE(message.find("is no pipe"), std::string::npos) << message;
  EXPECT_EQ(readWholeFile(socketFile()), "not a socket");
}

TEST_F(ServerFifoTest, AServerRemovesOnlyItsOwnSocketFile) {
  auto old = std::make_unique<ServerFifo>(kPipe);
  // The file is taken away and a new server has the name now.
  ASSERT_EQ(unlink(socketFile().c_str()), 0);
  ServerFifo successor(kPipe);
  // Another server's socket now stands at the same path, so the destructor must not unlink by name
  // alone.
  old.reset();
  EXPECT_TRUE(socketFileExists());
  FifoStream client(kPipe);
  EXPECT_TRUE(successor.accept(5));
}

TEST_F(ServerFifoTest, NamesThatCannotBePipesFailWithTheirReason) {
  // On Linux a socket path has 108 bytes including its ending zero, so 107 characters fit.
  // "run/pipe/MORVANE/" and 120 digits already make 137, before the installation's own path.
  std::string longName = "\\\\.\\PIPE\\MORVANE\\" + std::string(120, '7');
  struct Case {
    std::string name;
    const char* reason;
  };
  const Case cases[] = {
      {longName, "at most 107"},
      {"\\\\.\\PIPE\\..\\..\\escape", "no valid pipe name"},
      {"MORVANE\\1", "no pipe name"},
  };
  // Both roles must give the same reason, each under its own exception class.
  for (const Case& c : cases) {
    auto [serverName, serverMessage] = pipeFailure(c.name.c_str(), true);
    EXPECT_EQ(serverName, "CannotCreateNamedPipeException") << c.name;
    EXPECT_NE(serverMessage.find(c.reason), std::string::npos) << serverMessage;
    auto [clientName, clientMessage] = pipeFailure(c.name.c_str(), false);
    EXPECT_EQ(clientName, "CannotGetNamedPipeInstanceException") << c.name;
    EXPECT_NE(clientMessage.find(c.reason), std::string::npos) << clientMessage;
  }
  // Nothing was made outside the pipe folder.
  EXPECT_FALSE(std::filesystem::exists(installation_.location() + "escape"));
}

TEST_F(ServerFifoTest, AClientTheSocketRefusesCannotOpenThePipe) {
  ServerFifo server(kPipe);
  // Without any permission bits even the owner may not connect.
  chmod(socketFile().c_str(), 0);
  // Root may connect to any socket; a child that has given up root is an ordinary user.
  TestChild child([this] {
    if (geteuid() == 0) {
      // Must happen while still root: the ordinary user needs to pass through this folder to reach
      // the socket at all.
      chmod(installation_.root().c_str(), 0755);
      // The group goes first, because after setuid the process may no longer change it.
      if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    }
    return pipeFailure(kPipe, false).first == "CannotOpenNamedPipeException" ? 0 : 11;
  });
  EXPECT_EQ(child.wait(), 0);
}

// This process's descriptor of the socket bound to path, or -1.
int descriptorBoundTo(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    // Zeroed because an unnamed socket reports just its family; the path then reads as empty and
    // does not match.
    sockaddr_un address{};
    socklen_t size = sizeof address;
    // Fails for descriptors that are no sockets, which are skipped. An accepted connection reports
    // the listener's path too, so call this before any accept.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sun_family == AF_UNIX &&
        path == address.sun_path) {
      return fd;
    }
  }
  return -1;
}

TEST_F(ServerFifoTest, AFailedWaitClosesThePipe) {
  ServerFifo server(kPipe);
  int listener = descriptorBoundTo(socketFile());
  ASSERT_GE(listener, 0);
  // A listener shut down under the server: the wait ends and accepting fails.
  ASSERT_EQ(shutdown(listener, SHUT_RDWR), 0);
  EXPECT_THROW(server.accept(5), NetworkException);
  // After the failure the server has closed itself and removed its file, and a further accept
  // throws at once instead of waiting.
  EXPECT_FALSE(server.isOpen());
  EXPECT_FALSE(socketFileExists());
  EXPECT_THROW(server.accept(1), NetworkException);
}

TEST_F(ServerFifoTest, ANullNameIsNoPipe) {
  EXPECT_THROW(ServerFifo(nullptr), CannotCreateNamedPipeException);
  // The cast selects the constructor that takes a pipe name.
  EXPECT_THROW(FifoStream(static_cast<const char*>(nullptr)), CannotGetNamedPipeInstanceException);
}

}  // namespace
