// mvenved: the environment editor, the administrator's window onto the environments in the registry.
#include <QApplication>

#include "lib/System.h"
#include "tools/mvenved/Startup.h"

int main(int argc, char** argv) {
  System::setProgramPath(argv[0]);
  QApplication application(argc, argv);
  return runEditor(application);
}
