// mvenved: the environment editor, the administrator's window onto the environments in the registry.
#include <QApplication>
#include <QByteArray>

#include "lib/ProgramOptions.h"
#include "lib/System.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/Startup.h"

int main(int argc, char** argv) {
  System::setProgramPath(argv[0]);
  // Answered before the window system is asked for, so that they work without a display too.
  const QByteArray usage = editorString(kUsage).toLocal8Bit();
  ProgramOptions options("mvenved", usage.constData());
  // The window system's own options, which Qt takes.
  for (const char* option : {"-platform", "-display", "-style", "-geometry"}) {
    options.accept(option, ProgramOptions::TakesValue);
  }
  if (int status = options.answer(argc, argv); status != ProgramOptions::kGoOn) return status;
  QApplication application(argc, argv);
  return runEditor(application);
}
