// Standard input and output as a stream, in child processes whose standard input and output are a real
// connection or pipe.
#include "lib/StdioStream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <string>

#include "lib/tests/StreamTestSupport.h"

namespace {

bool isDevNull(int descriptor) {
  struct stat status, null;
  return fstat(descriptor, &status) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(status.st_mode) &&
         status.st_rdev == null.st_rdev;
}

std::string readAll(int descriptor) {
  std::string all;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(descriptor, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

TEST(StdioStreamTest, TalksOverTheConnectionItWasStartedOnAndEndsItWhenDeleted) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  // The child is started as a connection server is: the connection is its standard input and output.
  TestChild child([&ends] {
    ::close(ends[0]);
    dup2(ends[1], STDIN_FILENO);
    dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    auto stream = std::make_unique<StdioStream>();
    if (stream->inputFd() != STDIN_FILENO || stream->outputFd() != STDOUT_FILENO) return 10;
    stream->setLineTerminator("\r\n");
    std::unique_ptr<String> command = stream->readLine(0);
    if (!command || std::string(command->text()) != "LGIN demo\r\n") return 11;
    stream->writeLine("220 ready");
    const char bytes[] = {'\r', '\n', '\0', '\x7f'};
    stream->write(bytes, 4);
    stream.reset();
    // The connection has gone; descriptors 0 and 1 stay taken, by /dev/null.
    return isDevNull(STDIN_FILENO) && isDevNull(STDOUT_FILENO) ? 0 : 12;
  });
  ::close(ends[1]);
  ASSERT_EQ(::write(ends[0], "LGIN demo\r\n", 11), 11);
  EXPECT_EQ(readAll(ends[0]), std::string("220 ready\r\n\r\n\0\x7f", 15));
  EXPECT_EQ(child.wait(), 0);
  ::close(ends[0]);
}

TEST(StdioStreamTest, AClosedStreamReadsAndWritesNothing) {
  int toChild[2], fromChild[2];
  ASSERT_EQ(pipe2(toChild, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
  TestChild child([&] {
    dup2(toChild[0], STDIN_FILENO);
    dup2(fromChild[1], STDOUT_FILENO);
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
    StdioStream stream;
    std::unique_ptr<String> first = stream.readLine(1);
    if (!first || std::string(first->text()) != "one") return 10;
    stream.close();
    stream.writeLine("after close");
    if (stream.readLine(1) != nullptr || stream.inputFd() != -1 || stream.outputFd() != -1) return 11;
    // What was read ahead from the old input does not come back through standard input either.
    return std::fgetc(stdin) == EOF ? 0 : 12;
  });
  ::close(toChild[0]);
  ::close(fromChild[1]);
  ASSERT_EQ(::write(toChild[1], "one\ntwo\n", 8), 8);
  EXPECT_EQ(readAll(fromChild[0]), "");
  EXPECT_EQ(child.wait(), 0);
  ::close(toChild[1]);
  ::close(fromChild[0]);
}

TEST(StdioStreamTest, AReaderThatHasGoneDoesNotKillTheWriter) {
  int answer[2];
  ASSERT_EQ(pipe2(answer, O_CLOEXEC), 0);
  ::close(answer[0]);
  TestChild child([&answer] {
    dup2(answer[1], STDOUT_FILENO);
    ::close(answer[1]);
    StdioStream stream;
    std::string block(8192, 'b');
    for (int i = 0; i < 32; ++i) stream.writeLine(block.c_str());
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) ? 10 : 0;
  });
  ::close(answer[1]);
  EXPECT_EQ(child.wait(), 0);
}

}  // namespace
