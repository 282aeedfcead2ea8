// The dispatcher's pid file P/run/morvaned.pid: written once its listeners are open and removed when it stops
// cleanly. The status command reads it and tells a running dispatcher from a file that a dispatcher which was
// killed left behind.
#ifndef MORVANE_LIB_PIDFILE_H_
#define MORVANE_LIB_PIDFILE_H_

#include <string>

class PidFile {
 public:
  // location() + "run/morvaned.pid".
  static std::string path();
  // Writes the caller's process id and a line end, aside and renamed into place; everybody may read it.
  // Throws IOException with the reason.
  static void write();
  // Removes the file when it still names the caller, and tells whether it did.
  static bool remove();

  enum Finding {
    Running,       // names a running dispatcher of this installation
    Missing,       // there is no pid file
    Ended,         // names a process that has ended
    OtherProgram,  // names a running process that is not this installation's dispatcher
    Unreadable,    // the file or the process cannot be read (problem says why)
  };
  struct Reading {
    Finding finding;
    int pid = 0;
    std::string problem;
  };
  static Reading read();
};

#endif  // MORVANE_LIB_PIDFILE_H_
