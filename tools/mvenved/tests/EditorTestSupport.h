// What the editor's tests share: a registry folder and installation of the test's own with the product key
// written as the installation writes it, a helper that answers the modal boxes and dialogs the editor opens
// (in the order the test expects them), and pictures of windows saved as artefacts.
#ifndef MORVANE_TOOLS_MVENVED_TESTS_EDITORTESTSUPPORT_H_
#define MORVANE_TOOLS_MVENVED_TESTS_EDITORTESTSUPPORT_H_

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "testing/Installation.h"
#include "tools/mvenved/EnvironmentItem.h"

class MainWindow;
class QWidget;

// The product key's identity values as the installation writes them.
extern const char* const kTestProductName;
extern const char* const kTestProductVersion;
extern const char* const kTestProductVendor;
extern const char* const kTestProductYears;

// An installation of the test's own (its registry in $MORVANE_REGISTRY while the object lives) whose product
// key names P as the installation writes it.
class TestInstallation {
 public:
  // withProductKey false leaves the registry empty: Morvane not installed.
  explicit TestInstallation(bool withProductKey = true);
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  QString location() const;                 // P, ending in "/"
  QString path(const QString& name) const;  // a path in the test's folder, outside P
  QString registry() const;

  // Stores values as the environment's registry values, in this order.
  static void writeEnvironment(const char* path, const std::map<std::string, std::string>& values);
  // The values of a key as "name=value" in the registry's order.
  static QStringList valuesOf(const char* path);

 private:
  Installation installation_{{"lib"}};
};

// The registry path of an environment, and of an application environment.
std::string environmentKey(int kind, const char* name);
std::string applicationKey(const char* name);

// An installation of the test's own and, once asked for, the editor's main window over it, shown and
// active.
class WindowFixture {
 public:
  WindowFixture();
  ~WindowFixture();
  WindowFixture(const WindowFixture&) = delete;
  WindowFixture& operator=(const WindowFixture&) = delete;

  TestInstallation& installation() { return installation_; }
  MainWindow& window();
  // Makes the item of kind (and name, for an application environment) the current one.
  void select(ItemKind kind, const QString& name = QString());

 private:
  TestInstallation installation_;
  std::unique_ptr<MainWindow> window_;
};

// Answers the editor's modal windows in turn: each step gets the modal window that is active and returns
// true once it has dealt with it. A modal window that no step expects is closed after a while and counted,
// so that a test fails instead of hanging.
class ModalAnswerer : public QObject {
  Q_OBJECT

 public:
  using Step = std::function<bool(QWidget*)>;

  ModalAnswerer();

  void then(Step step) { steps_.push_back(std::move(step)); }
  // Expects a message box, notes its text and presses button.
  void answerBox(QMessageBox::StandardButton button);

  // The texts of the message boxes answered so far.
  const QStringList& boxTexts() const { return boxTexts_; }
  // Modal windows that were closed because no step expected them.
  int unexpected() const { return unexpected_; }
  bool done() const { return steps_.empty(); }

 private:
  void poll();

  std::deque<Step> steps_;
  QStringList boxTexts_;
  QWidget* waitingOn_ = nullptr;
  int idlePolls_ = 0;
  int unexpected_ = 0;
};

// Saves a picture of widget as artifacts/NAME.png in the build tree.
void saveArtifact(QWidget* widget, const QString& name);

// The file's whole content.
QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& content);

#endif  // MORVANE_TOOLS_MVENVED_TESTS_EDITORTESTSUPPORT_H_
