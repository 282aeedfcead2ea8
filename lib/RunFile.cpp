// Publishing a file in P/run.
#include "lib/RunFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "lib/Exception.h"
#include "lib/String.h"
#include "lib/System.h"

namespace {

[[noreturn]] void cannotWrite(const std::string& file) {
  String text("cannot write ");
  throw IOException(text.append(file.c_str()).append(": ").append(std::strerror(errno)).text());
}

}  // namespace

std::string runfile::folder() { return std::string(System::location()->text()) + "run/"; }

void runfile::publish(const char* name, const std::string& text) {
  const std::string file = folder() + name;
  const std::string aside = file + ".new";
  // When the folder already exists this fails without consequence; a folder that could not be made
  // shows up when the file below cannot be opened.
  mkdir(folder().c_str(), 0755);
  {
    std::ofstream out(aside, std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a full disk is noticed before the rename replaces the old
    // file.
    out.close();
    if (!out) cannotWrite(aside);
  }
  // Overrides the umask while the file still has its temporary name.
  chmod(aside.c_str(), 0644);
  if (std::rename(aside.c_str(), file.c_str()) != 0) cannotWrite(file);
}
