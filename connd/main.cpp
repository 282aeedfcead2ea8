// mvconnd: the connection server of one database session. The dispatcher starts it with the front end's
// connection as its standard input and output; it takes no arguments beyond its own path.
#include <unistd.h>

#include <memory>

#include "connd/Context.h"
#include "lib/Config.h"
#include "lib/Process.h"
#include "lib/ProgramOptions.h"
#include "lib/SessionFiles.h"
#include "lib/String.h"
#include "lib/System.h"

namespace {

constexpr char kUsage[] =
    "Usage: mvconnd [--help | --version]\n"
    "The Morvane connection server of one database session. The dispatcher morvaned starts it for each\n"
    "login with the front end's connection as standard input and output; it is not run by hand.\n";

}  // namespace

int main(int argc, char** argv) {
  if (int status = ProgramOptions("mvconnd", kUsage).answer(argc, argv); status != ProgramOptions::kGoOn)
    return status;
  System::setProgramPath(argv[0]);
  std::unique_ptr<String> location = System::location();
  // A stop by the dispatcher leaves nothing of the session behind, wherever it finds it.
  SessionFiles::removeOnTermination(static_cast<int>(getpid()));

  auto context = std::make_unique<Context>();
  auto process = std::make_unique<Process>();
  context->setProcess(process.get());
  context->config()->setLocation(*location);
  context->config()->loadServerDefaults();
  context->run();

  const int status = context->exitStatus();
  // The timer goes first: its handler works on the context.
  context->setProcess(nullptr);
  process.reset();
  context.reset();
  return status;
}
