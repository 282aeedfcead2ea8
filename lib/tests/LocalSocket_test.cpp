// The dispatcher's sockets for every local account: a socket left by a listener that has gone is replaced, a
// live listener keeps its socket, and nobody but the owner keeps write access to the folder.
#include "lib/platform/LocalSocket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/Exception.h"
#include "lib/platform/Socket.h"
#include "testing/TestFiles.h"

namespace {

TEST(LocalSocketTest, AGoneListenersSocketIsReplacedALiveOneIsKept) {
  TempDir folder;
  const std::string run = folder.path() + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0777), 0);
  ASSERT_EQ(chmod(run.c_str(), 0777), 0);
  const std::string path = run + "/morvaned.sock";

  const int first = LocalSocket::listenForEveryone(path);
  struct stat status {};
  ASSERT_EQ(stat(run.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666u);

  EXPECT_THROW(LocalSocket::listenForEveryone(path), AddressInUseException);
  const int client = LocalSocket::connectToFolderOwner(path);
  EXPECT_GE(client, 0) << "the first listener must still have its socket";
  if (client >= 0) Socket::close(client);

  // Killed: its socket file stays behind, and nobody listens there.
  Socket::close(first);
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const int second = LocalSocket::listenForEveryone(path);
  const int again = LocalSocket::connectToFolderOwner(path);
  EXPECT_GE(again, 0);
  if (again >= 0) Socket::close(again);
  Socket::close(second);
  LocalSocket::remove(path);
  EXPECT_EQ(LocalSocket::connectToFolderOwner(path), -1);
}

TEST(LocalSocketTest, WhatLiesAtThePathAndIsNoSocketIsLeftAlone) {
  TempDir folder;
  const std::string path = folder.path() + "/morvaned.sock";
  writeWholeFile(path, "data");
  EXPECT_THROW(LocalSocket::listenForEveryone(path), NetworkException);
  EXPECT_EQ(readWholeFile(path), "data");
}

}  // namespace
