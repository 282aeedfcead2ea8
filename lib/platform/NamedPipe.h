// Named pipes as Unix domain stream sockets. The pipe "\\.\PIPE\" + rest lives at P/run/pipe/ + rest, where P
// is the installation folder and every further backslash of rest becomes a folder separator:
// "\\.\PIPE\MORVANE\42" is the socket P/run/pipe/MORVANE/42. A pipe serves one client at a time; further
// clients wait in the listen queue as they would wait for a busy pipe.
#ifndef MORVANE_LIB_PLATFORM_NAMEDPIPE_H_
#define MORVANE_LIB_PLATFORM_NAMEDPIPE_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class NamedPipe {
 public:
  // The longest socket path the system takes (sun_path without its terminating NUL).
  static constexpr std::size_t kMaxPathLength = 107;

  // The socket path of pipeName below the installation folder location (ending in "/"), or nothing, with the
  // reason in problem, when pipeName is no pipe name ("\\.\PIPE\" and one or more names, none of them empty,
  // "." or "..") or the path is longer than kMaxPathLength.
  static std::optional<std::string> socketPath(const char* pipeName, const std::string& location,
                                               std::string& problem);

  // A listening server end, the socket file it made and that file's identity.
  struct Server {
    int listener;
    std::string path;
    dev_t device;
    ino_t inode;
  };
  // Creates the pipe below System::location(), making the folders it needs; the socket file of a server that
  // has died is replaced. Throws CannotCreateNamedPipeException with the reason.
  static Server create(const char* pipeName);
  // Closes the server end and removes its socket file, unless another server has replaced it since.
  static void destroy(const Server& server);
  // Removes the socket file at path when it is still the file of that identity.
  static void removeFile(const std::string& path, dev_t device, ino_t inode);
  // Removes the socket files in the folder of pipes whose names start with folderName (such as
  // "\\.\PIPE\MORVANE\") that no server answers any more, and returns the names of those that remain,
  // each a file name in that folder.
  static std::vector<std::string> clearStale(const char* folderName);
  // Waits up to seconds (0: without limit) for a client of listener: its connected descriptor, or -1 when the
  // time ran out. Throws NetworkException when waiting fails.
  static int accept(int listener, int seconds);
  // Waits up to milliseconds for a client of listener without taking it: true when one is there, or when the
  // listener has failed (which the next accept reports).
  static bool clientWaiting(int listener, int milliseconds);
  // Ends one client's connection for every descriptor of it; the descriptor stays open for its owner.
  static void hangUp(int connection);

  // A client of listener that is waiting in its queue, without waiting for one: its connected descriptor, or
  // -1 when none is there. Throws NetworkException when the listener has failed.
  static int acceptWaiting(int listener);
  // Waits up to milliseconds (-1: without limit) until listener has a client waiting (when watchListener) or
  // one of the connections has input or has closed. Throws NetworkException when waiting fails or the
  // listener has been shut down.
  static void waitForInput(int listener, bool watchListener, const std::vector<int>& connections,
                           int milliseconds);
  // What has come so far of the next line of a connection.
  enum class LineProgress { Partial, Complete, Ended, TooLong };
  // Appends to line what the connection has sent of its next line, without waiting and without taking
  // anything beyond that line's "\n". Complete: line ends with "\n", or the peer closed after a last line
  // without one; Ended: the peer closed (or failed) with nothing of a line; TooLong: the line holds more than
  // limit bytes.
  static LineProgress readArrivedLine(int connection, std::string& line, std::size_t limit);
  // Sends text without waiting; false when the connection cannot take it all at once (a peer that does not
  // read). A peer that has gone loses the text: what it sent before is still there to read.
  static bool sendNow(int connection, const std::string& text);

  // Connects to the pipe as a client. Throws CannotGetNamedPipeInstanceException when the pipe does not exist
  // or no server has it any more, CannotOpenNamedPipeException for any other failure.
  static int open(const char* pipeName);
};

#endif  // MORVANE_LIB_PLATFORM_NAMEDPIPE_H_
