// Lines, chunks and writes of the stream interface, over files and over a connected socket pair.
#include "lib/Stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lib/FileInputStream.h"
#include "lib/FileOutputStream.h"
#include "lib/SocketStream.h"
#include "lib/platform/FileDescriptor.h"
#include "lib/platform/Socket.h"
#include "lib/tests/StreamTestSupport.h"

namespace {

class StreamTest : public ::testing::Test {
 protected:
  // A file holding content, opened as a stream.
  std::unique_ptr<FileInputStream> inputOf(const std::string& content) {
    // The counter gives each call a new file, in1, in2 and so on, so streams opened in one test do
    // not overwrite each other's content.
    std::string path = scratch_.file("in" + std::to_string(++files_));
    writeWholeFile(path, content);
    return std::make_unique<FileInputStream>(path.c_str());
  }

  TempDir scratch_;  // the files of the test
  int files_ = 0;
};

// Every line readLine gives for content, "<null>" for the end.
std::vector<std::string> allLines(Stream& stream, int chomp) {
  // Reads until readLine returns null. The closing "<null>" entry sets an empty line apart from
  // the end: "\n" gives an empty string and then "<null>", while empty content gives "<null>"
  // alone.
  std::vector<std::string> lines;
  for (;;) {
    std::unique_ptr<String> line = stream.readLine(chomp);
    if (!line) break;
    // The length is passed along so that a zero byte inside a line would not cut it short.
    lines.emplace_back(line->text(), line->length());
  }
  lines.push_back("<null>");
  return lines;
}

TEST_F(StreamTest, ReadLineSplitsAndChompsAsAsked) {
  struct Case {
    std::string content;
    int chomp;
    std::vector<std::string> lines;
  };
  // Only 1 removes the terminator; 2 behaves like 0. A "\r" goes only as part of the final "\r\n",
  // and just one of them: "x\r\r\n" leaves "x\r". Without a "\n" after it, as in "tail\r", it is
  // content.
  const Case cases[] = {
      {"abc\r\n", 1, {"abc", "<null>"}},
      {"abc\r\n", 0, {"abc\r\n", "<null>"}},
      {"abc\r\n", 2, {"abc\r\n", "<null>"}},
      {"\n", 1, {"", "<null>"}},
      {"\r\n", 1, {"", "<null>"}},
      {"one\ntwo", 1, {"one", "two", "<null>"}},
      {"one\ntwo", 0, {"one\n", "two", "<null>"}},
      {"a\rb\n", 1, {"a\rb", "<null>"}},
      {"tail\r", 1, {"tail\r", "<null>"}},
      {"x\r\r\n", 1, {"x\r", "<null>"}},
      {"", 1, {"<null>"}},
  };
  for (const Case& c : cases) {
    auto stream = inputOf(c.content);
    EXPECT_EQ(allLines(*stream, c.chomp), c.lines) << "content " << ::testing::PrintToString(c.content);
  }
}

TEST_F(StreamTest, ReadLineReturnsLongLinesWhole) {
  // The lengths lie on both sides of 4096 once the "\n" is counted: 4095 makes exactly 4096 bytes,
  // 4096 makes one more. The others need several times that.
  for (std::size_t length :
       {std::size_t{4095}, std::size_t{4096}, std::size_t{10000}, std::size_t{1} << 20}) {
    std::string line(length, 'x');
    // A differing letter at every 997th place, such as 'j' at 997, shows up pieces that were
    // joined in the wrong order or lost.
    for (std::size_t i = 0; i < length; i += 997) line[i] = static_cast<char>('a' + i % 26);
    auto stream = inputOf(line + "\n" + "next\n");
    std::unique_ptr<String> first = stream->readLine(1);
    ASSERT_TRUE(first) << length;
    EXPECT_EQ(std::string(first->text(), first->length()), line) << length;
    // The following line proves that reading the long one neither swallowed nor repeated bytes
    // beyond its end.
    std::unique_ptr<String> second = stream->readLine(1);
    ASSERT_TRUE(second);
    EXPECT_STREQ(second->text(), "next");
  }
}

TEST_F(StreamTest, ReadChunkGivesFullChunksThenTheRest) {
  std::string content;
  // 251 does not divide 1024, so the chunks differ: the second starts with the value 20. A chunk
  // given twice would therefore be noticed.
  for (int i = 0; i < 2500; ++i) content.push_back(static_cast<char>(i % 251));
  auto stream = inputOf(content);
  std::string collected;
  std::vector<int> sizes;
  while (std::unique_ptr<Chunk> chunk = stream->readChunk()) {
    sizes.push_back(chunk->length());
    collected.append(chunk->data(), chunk->length());
  }
  // 2500 is 1024 + 1024 + 452; only the last chunk may be short.
  EXPECT_EQ(sizes, (std::vector<int>{1024, 1024, 452}));
  EXPECT_EQ(collected, content);
  // The end is lasting: asking again gives null again.
  EXPECT_EQ(stream->readChunk(), nullptr);
}

TEST_F(StreamTest, LinesAndChunksShareOneInput) {
  auto stream = inputOf("head\r\nbody bytes");
  std::unique_ptr<String> head = stream->readLine(1);
  ASSERT_TRUE(head);
  EXPECT_STREQ(head->text(), "head");
  // Reading the first line may already have fetched bytes behind it; readChunk has to hand those
  // out first, or "body bytes" would be lost.
  std::unique_ptr<Chunk> rest = stream->readChunk();
  ASSERT_TRUE(rest);
  EXPECT_EQ(std::string(rest->data(), rest->length()), "body bytes");
}

TEST_F(StreamTest, WritesReachTheFileExactlyAndAtOnce) {
  std::string path = scratch_.file("out");
  FileOutputStream out(path.c_str());
  out.write("plain");
  // Nothing waits in a buffer: what was written is in the file before the stream goes.
  EXPECT_EQ(readWholeFile(path), "plain");
  out.writeLine(" line");
  // The new terminator applies from here on; " line" above has already gone out with "\n".
  out.setLineTerminator("\r\n");
  EXPECT_STREQ(out.lineTerminator().text(), "\r\n");
  out.writeLine(String("crlf"));
  const char raw[] = {'a', '\0', 'b'};
  out.write(raw, 3);
  out.write(String("!"));
  // A null text and a length of 0 both add nothing, so the "!" stays the last byte.
  out.write(static_cast<const char*>(nullptr));
  out.write(raw, 0);
  // The length is given because the zero byte would otherwise end the string: 11 bytes for "plain
  // line\n", 6 for "crlf\r\n", 3 for raw and 1 for "!" make 21.
  EXPECT_EQ(readWholeFile(path), std::string("plain line\ncrlf\r\na\0b!", 21));
}

TEST_F(StreamTest, AStreamWithoutOutputWritesNothingAndOneWithoutInputReadsNothing) {
  auto input = inputOf("only\n");
  EXPECT_EQ(input->outputFd(), -1);
  input->writeLine("ignored");
  std::string path = scratch_.file("out");
  FileOutputStream output(path.c_str());
  EXPECT_EQ(output.inputFd(), -1);
  EXPECT_EQ(output.readLine(1), nullptr);
  EXPECT_EQ(output.readChunk(), nullptr);
  // The ignored line must not have reached the file behind the input either.
  EXPECT_EQ(readWholeFile(input->fileInfo().path()), "only\n");
}

TEST_F(StreamTest, AClosedStreamReadsAndWritesNothing) {
  auto input = inputOf("one\ntwo\n");
  // The number is kept because inputFd gives -1 after the close, and the next check needs the real
  // descriptor. Nothing may be opened in between, or the number could be in use again.
  int descriptor = input->inputFd();
  ASSERT_GE(descriptor, 0);
  input->close();
  EXPECT_FALSE(isOpenDescriptor(descriptor));
  EXPECT_EQ(input->inputFd(), -1);
  EXPECT_EQ(input->readLine(1), nullptr);
  EXPECT_EQ(input->readChunk(), nullptr);
  // Closing a second time has to be accepted without effect.
  input->close();

  std::string path = scratch_.file("out");
  FileOutputStream output(path.c_str());
  output.close();
  output.writeLine("after close");
  EXPECT_EQ(output.outputFd(), -1);
  EXPECT_EQ(readWholeFile(path), "");
}

TEST_F(StreamTest, DescriptorsAreNotInheritedByPrograms) {
  auto input = inputOf("x");
  std::string path = scratch_.file("out");
  FileOutputStream output(path.c_str());
  // The flag acts at exec, not at fork: a forked child still shares the descriptor until it starts
  // another program.
  EXPECT_TRUE(isCloseOnExec(input->inputFd()));
  EXPECT_TRUE(isCloseOnExec(output.outputFd()));
}

// A socket stream over one end of a socket pair, the other end left to the test.
// With SOCK_SEQPACKET every write arrives as one record, so that the peer sees how the bytes went out.
struct SocketPair {
  explicit SocketPair(int type = SOCK_STREAM) {
    int ends[2];
    if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    stream = std::make_unique<SocketStream>(ends[0]);
    peer = ends[1];
  }
  ~SocketPair() {
    if (peer >= 0) ::close(peer);
  }
  void closePeer() {
    ::close(peer);
    peer = -1;
  }
  // The next record the stream sent, or "" when none is there yet.
  std::string nextRecord(bool wait = false) {
    char buffer[4096];
    ssize_t got = ::recv(peer, buffer, sizeof buffer, wait ? 0 : MSG_DONTWAIT);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }
  std::unique_ptr<SocketStream> stream;
  int peer;
};

TEST(StreamOverSocket, ALineAndItsEndGoOutInOneWrite) {
  SocketPair pair(SOCK_SEQPACKET);
  pair.stream->setLineTerminator("\r\n");
  pair.stream->writeLine("250 ok");
  pair.stream->writeLine(nullptr);
  EXPECT_EQ(pair.nextRecord(), "250 ok\r\n");
  EXPECT_EQ(pair.nextRecord(), "\r\n");
}

TEST(StreamOverSocket, HeldOutputReachesThePeerBeforeTheStreamWaitsForItsAnswer) {
  SocketPair pair(SOCK_SEQPACKET);
  pair.stream->holdOutput(1024);
  pair.stream->writeLine("350 first");
  pair.stream->write("351 second\n");
  EXPECT_EQ(pair.nextRecord(), "");  // held
  // The peer answers only what it has been sent: a read that did not send first would wait for good.
  std::thread peer([&pair] {
    std::string asked = pair.nextRecord(true);
    ::send(pair.peer, asked == "350 first\n351 second\n" ? "right\n" : "wrong\n", 6, 0);
  });
  std::unique_ptr<String> answer = pair.stream->readLine(1);
  peer.join();
  ASSERT_TRUE(answer);
  EXPECT_STREQ(answer->text(), "right");
}

TEST(StreamOverSocket, HeldOutputWaitsWhileALineThatCameAlreadyIsRead) {
  SocketPair pair(SOCK_SEQPACKET);
  ASSERT_EQ(::send(pair.peer, "one\ntwo\n", 8, 0), 8);
  pair.stream->holdOutput(1024);
  pair.stream->writeLine("a");
  ASSERT_TRUE(pair.stream->readLine(1));  // the FILE was empty: "a" went first
  EXPECT_EQ(pair.nextRecord(), "a\n");
  pair.stream->writeLine("b");
  std::unique_ptr<String> two = pair.stream->readLine(1);  // "two" is in the FILE's buffer
  ASSERT_TRUE(two);
  EXPECT_STREQ(two->text(), "two");
  pair.stream->writeLine("c");
  EXPECT_EQ(pair.nextRecord(), "");
  pair.stream->close();  // what is held goes with the close
  EXPECT_EQ(pair.nextRecord(), "b\nc\n");
}

TEST(StreamOverSocket, HeldOutputGoesOutWhenTheLimitIsReached) {
  SocketPair pair(SOCK_SEQPACKET);
  pair.stream->holdOutput(8);
  pair.stream->write("12345");
  EXPECT_EQ(pair.nextRecord(), "");
  pair.stream->write("6789");
  EXPECT_EQ(pair.nextRecord(), "123456789");
  std::string large(20, 'x');
  pair.stream->write(large.c_str());  // nothing held: a write at the limit or above goes at once, uncopied
  EXPECT_EQ(pair.nextRecord(), large);
  pair.stream->write("z");
  pair.stream->flush();
  EXPECT_EQ(pair.nextRecord(), "z");
  pair.stream->holdOutput(0);  // writes go at once again
  pair.stream->writeLine("now");
  EXPECT_EQ(pair.nextRecord(), "now\n");
}

TEST(StreamOverSocket, APeerThatGoesAwayMidLineLeavesWhatItSentThenTheEnd) {
  SocketPair pair;
  ASSERT_EQ(::write(pair.peer, "whole\r\nhalf a li", 16), 16);
  // Bytes sent before the close stay readable, so both parts can still be read although the peer
  // has gone.
  pair.closePeer();
  std::unique_ptr<String> whole = pair.stream->readLine(1);
  ASSERT_TRUE(whole);
  EXPECT_STREQ(whole->text(), "whole");
  std::unique_ptr<String> half = pair.stream->readLine(1);
  ASSERT_TRUE(half);
  EXPECT_STREQ(half->text(), "half a li");
  EXPECT_EQ(pair.stream->readLine(1), nullptr);
  EXPECT_EQ(pair.stream->readChunk(), nullptr);
}

TEST(StreamOverSocket, ALineArrivingInPiecesIsOneLine) {
  SocketPair pair;
  std::thread writer([&pair] {
    // Even "\r" and "\n" come separately, and the pauses let the reader see each piece alone, so a
    // "\r" at the end of what has arrived must not end the line.
    for (const char* piece : {"GET", " /x", " HTTP/1.0", "\r", "\n"}) {
      ::write(pair.peer, piece, std::strlen(piece));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::unique_ptr<String> line = pair.stream->readLine(0);
  writer.join();
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "GET /x HTTP/1.0\r\n");
}

TEST(StreamOverSocket, ASignalWhileWaitingLosesNothingOfTheLine) {
  // A handler without SA_RESTART makes the blocked read fail with EINTR in the middle of the line.
  struct sigaction action {};
  action.sa_handler = [](int) {};
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  // The handler must be in place before the writer starts, since SIGUSR1 ends the process by
  // default.
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  SocketPair pair;
  // Taken here because inside the lambda pthread_self would name the writer. The signal has to
  // reach the very thread that is blocked in readLine.
  pthread_t reader = pthread_self();
  std::thread writer([&pair, reader] {
    ::write(pair.peer, "first half ", 11);
    // The pause gives the reader time to take the first half and block again; the one after the
    // signal keeps the second half from arriving together with it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(reader, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::write(pair.peer, "second half\n", 12);
  });
  std::unique_ptr<String> line = pair.stream->readLine(1);
  writer.join();
  // The old handler comes back before the assertion, which would leave the test early on failure.
  sigaction(SIGUSR1, &previous, nullptr);
  ASSERT_TRUE(line);
  EXPECT_STREQ(line->text(), "first half second half");
}

// A relay reads the header lines through the stream, takes what the stream read ahead, and has the kernel
// move the rest into a pipe: every byte arrives once, in order.
TEST(StreamOverSocket, WhatTheStreamHoldsThenTheSplicedRestGiveEveryByteInOrder) {
  SocketPair pair;
  std::string sent = "Header: one\r\n\r\n";
  for (int i = 0; i < 300000; i++) sent += static_cast<char>('a' + i % 26);
  std::thread writer([&] {
    Socket::writeAll(pair.peer, sent.data(), sent.size());
    pair.closePeer();
  });
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
  });
  std::unique_ptr<String> header = pair.stream->readLine(0);
  ASSERT_TRUE(header);
  std::string through(header->text());
  std::vector<char> held(pair.stream->heldInput());
  EXPECT_EQ(pair.stream->read(held.data(), held.size()), held.size());
  through.append(held.data(), held.size());
  std::size_t moved = 0;
  EXPECT_EQ(Socket::spliceToPipe(pair.stream->inputFd(), pipeEnds[1], [&](std::size_t n) { moved += n; }), 0);
  ::close(pipeEnds[1]);
  writer.join();
  reader.join();
  ::close(pipeEnds[0]);
  EXPECT_EQ(moved, received.size());
  EXPECT_TRUE(through + received == sent) << through.size() << " + " << received.size();
}

TEST(StreamOverSocket, ASpliceIntoAPipeWithoutReaderFailsWithEpipeAndRaisesNoSignal) {
  SocketPair pair;
  ASSERT_EQ(::write(pair.peer, "bytes", 5), 5);
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  ::close(pipeEnds[0]);
  EXPECT_EQ(Socket::spliceToPipe(pair.stream->inputFd(), pipeEnds[1], [](std::size_t) {}), EPIPE);
  ::close(pipeEnds[1]);
  // A target that is no pipe cannot be spliced into: the caller copies instead.
  const int device = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_EQ(Socket::spliceToPipe(pair.stream->inputFd(), device, [](std::size_t) {}), EINVAL);
  ::close(device);
}

// A relay that frames what it moves (a record header before each stretch) takes a stretch into its own pipe,
// writes the frame's header and sends the stretch on: every byte arrives once, in order, in stretches no
// longer than asked for.
TEST(StreamOverSocket, StretchesMovedThroughARelayPipeKeepEveryByteInOrder) {
  SocketPair pair;
  std::string sent;
  for (int i = 0; i < 300007; i++) sent += static_cast<char>(i * 7 % 251);
  std::thread writer([&] {
    Socket::writeAll(pair.peer, sent.data(), sent.size());
    pair.closePeer();
  });
  int target[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, target), 0);
  std::string framed;
  std::thread reader([&] {
    char buffer[65536];
    for (ssize_t n; (n = ::read(target[1], buffer, sizeof buffer)) > 0;) framed.append(buffer, n);
  });
  FileDescriptor pipeRead, pipeWrite;
  ASSERT_TRUE(Socket::makePipe(pipeRead, pipeWrite));
  constexpr std::size_t kStretch = 65535;
  for (long got; (got = Socket::spliceIn(pair.stream->inputFd(), pipeWrite.get(), kStretch)) != 0;) {
    ASSERT_GT(got, 0) << std::strerror(errno);
    ASSERT_LE(static_cast<std::size_t>(got), kStretch);
    const std::string header = std::to_string(got) + ":";
    ASSERT_TRUE(Socket::writeAll(target[0], header.data(), header.size()));
    ASSERT_EQ(Socket::spliceOut(pipeRead.get(), target[0], static_cast<std::size_t>(got)), 0);
  }
  ::close(target[0]);
  writer.join();
  reader.join();
  ::close(target[1]);
  std::string received;
  for (std::size_t at = 0; at < framed.size();) {
    const std::size_t colon = framed.find(':', at);
    ASSERT_NE(colon, std::string::npos);
    const std::size_t length = std::stoul(framed.substr(at, colon - at));
    received += framed.substr(colon + 1, length);
    at = colon + 1 + length;
  }
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size();
}

TEST(StreamOverSocket, AStretchSentToAPeerThatHasGoneFailsWithEpipeAndOneThatCannotBeSplicedIsCopied) {
  SocketPair pair;
  ASSERT_EQ(::write(pair.peer, "bytes", 5), 5);
  FileDescriptor pipeRead, pipeWrite;
  ASSERT_TRUE(Socket::makePipe(pipeRead, pipeWrite));
  ASSERT_EQ(Socket::spliceIn(pair.stream->inputFd(), pipeWrite.get(), 65535), 5);
  int target[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, target), 0);
  ::close(target[1]);
  EXPECT_EQ(Socket::spliceOut(pipeRead.get(), target[0], 5), EPIPE);
  ::close(target[0]);
  // What did not go stays in the pipe. A file opened for appending takes no spliced bytes: they go through
  // the process.
  ASSERT_EQ(::write(pipeWrite.get(), "again", 5), 5);
  TempDir folder;
  const std::string path = folder.path() + "/out";
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  EXPECT_EQ(Socket::spliceOut(pipeRead.get(), file, 10), 0);
  ::close(file);
  EXPECT_EQ(readWholeFile(path), "bytesagain");
}

}  // namespace
