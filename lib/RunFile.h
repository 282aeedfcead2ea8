// The files that the dispatcher publishes for the other programs in the installation's folder P/run: the
// folder, and writing one whole so that a reader never sees part of it.
#ifndef MORVANE_LIB_RUNFILE_H_
#define MORVANE_LIB_RUNFILE_H_

#include <string>

namespace runfile {

// location() + "run/".
std::string folder();
// Writes text to folder() + name, aside and renamed into place, readable by whoever reaches the folder and
// writable by its owner only. Throws IOException with the reason.
void publish(const char* name, const std::string& text);

}  // namespace runfile

#endif  // MORVANE_LIB_RUNFILE_H_
