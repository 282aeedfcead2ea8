// The editor tests' installation, modal answerer and artefacts.
#include "tools/mvenved/tests/EditorTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>
#include <cstdlib>

#include "lib/Config.h"
#include "lib/PropertyList.h"
#include "lib/RegistryKey.h"
#include "lib/String.h"
#include "tools/mvenved/EnvironmentTree.h"
#include "tools/mvenved/MainWindow.h"
#include "tools/mvenved/ProductKey.h"

// Gives the editor tests a registry-backed installation, a main window built on demand, answers
// for modal windows, and file and picture helpers. A test queues steps on ModalAnswerer before the
// action that opens a modal window, because a modal call returns only once its window has closed.
// Meanwhile poll() runs on timers inside that modal loop and offers the window to the step at the
// front of the queue. Registry values a form is to read have to be written before that form is
// built.
const char* const kTestProductName = "Morvane";
const char* const kTestProductVersion = "0.1";
const char* const kTestProductVendor = "Halvard Systems International, Inc. & TESSARO LIMITED";
const char* const kTestProductYears = "2026";

namespace {

constexpr int kPollMilliseconds = 10;
constexpr int kPatiencePolls = 500;  // five seconds with a modal window that no step expects

}  // namespace

TestInstallation::TestInstallation(bool withProductKey) {
  if (!withProductKey) return;
  RegistryKey product(kProductKey);
  product.setValue("LOCATION", location().toLocal8Bit().constData());
  product.setValue("NAME", kTestProductName);
  product.setValue("PRODUCTVERSION", kTestProductVersion);
  product.setValue("PRODUCTVENDOR", kTestProductVendor);
  product.setValue("PRODUCTYEARS", kTestProductYears);
}

QString TestInstallation::location() const { return QString::fromStdString(installation_.location()); }
QString TestInstallation::path(const QString& name) const {
  return QString::fromStdString(installation_.path(name.toStdString()));
}
QString TestInstallation::registry() const { return QString::fromStdString(installation_.registry()); }

void TestInstallation::writeEnvironment(const char* path, const std::map<std::string, std::string>& values) {
  RegistryKey key(path);
  // Done even for an empty map, so a test can pass {} and then add values in an order of its own.
  key.create();
  // std::map iterates by name, so the values are stored sorted by name, whatever order the test
  // lists them in.
  for (const auto& [name, value] : values) key.setValue(name.c_str(), value.c_str());
}

QStringList TestInstallation::valuesOf(const char* path) {
  PropertyList<String> list;
  RegistryKey(path).loadInto(list);
  QStringList entries;
  auto names = list.keys();
  for (names->first(); const char* name = names->current(); names->next()) {
    String* value = list.get(name);
    entries << QString::fromUtf8(name) + QLatin1Char('=') + QString::fromUtf8(value->text());
    // The String from get() belongs to this loop, which frees it once its text is copied.
    delete value;
  }
  return entries;
}

std::string environmentKey(int kind, const char* name) { return Config::environmentPath(kind, name)->text(); }
std::string applicationKey(const char* name) { return environmentKey(Config::ApplicationKind, name); }

// Defaulted here, where MainWindow is a complete type, as unique_ptr needs to delete it. The
// window is declared after the installation and so is destroyed before it.
WindowFixture::WindowFixture() = default;
WindowFixture::~WindowFixture() = default;

MainWindow& WindowFixture::window() {
  if (window_ == nullptr) {
    window_ = std::make_unique<MainWindow>(installation_.location(),
                                           QStringLiteral(MVENVED_HELP_DIR "/index.html"));
    window_->show();
    if (!QTest::qWaitForWindowActive(window_.get())) qWarning("the main window never became active");
  }
  return *window_;
}

void WindowFixture::select(ItemKind kind, const QString& name) {
  QTreeWidgetItem* item = window().findItem(kind, name);
  // A failed QVERIFY returns from this helper only; the calling test runs on, already marked as
  // failed.
  QVERIFY(item != nullptr);
  window().tree()->setCurrentItem(item);
}

ModalAnswerer::ModalAnswerer() { QTimer::singleShot(kPollMilliseconds, this, &ModalAnswerer::poll); }

void ModalAnswerer::answerBox(QMessageBox::StandardButton button) {
  then([this, button](QWidget* window) {
    auto* box = qobject_cast<QMessageBox*>(window);
    // Returning false keeps the step queued, so a box without the wanted button ends up counted as
    // unexpected.
    if (box == nullptr || box->button(button) == nullptr) return false;
    boxTexts_ << box->text();
    box->button(button)->click();
    return true;
  });
}

void ModalAnswerer::poll() {
  // Scheduled afresh each time, so that polling goes on inside the modal loops that a step opens.
  QTimer::singleShot(kPollMilliseconds, this, &ModalAnswerer::poll);
  QWidget* window = QApplication::activePopupWidget();
  if (window == nullptr) window = QApplication::activeModalWidget();
  if (window == nullptr || !window->isVisible()) {
    idlePolls_ = 0;
    return;
  }
  if (!steps_.empty()) {
    // One step per window: the window a step has just answered may take a moment to go.
    if (window == waitingOn_) return;
    // Taken off the queue before it runs: if the step opens another modal window, the nested
    // poll() must find the next step, not this one.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step(window)) {
      waitingOn_ = window;
      // Forgotten after 50 ms, about five polls, so that a later window at the same address is not
      // skipped.
      QTimer::singleShot(50, this, [this] { waitingOn_ = nullptr; });
      idlePolls_ = 0;
      return;
    }
    // Back to the front, so the order of the steps holds.
    steps_.push_front(std::move(step));
  }
  // Also counts polls in which the front step refused the window, not just those with an empty
  // queue.
  if (++idlePolls_ >= kPatiencePolls) {
    ++unexpected_;
    idlePolls_ = 0;
    if (auto* box = qobject_cast<QMessageBox*>(window))
      boxTexts_ << QStringLiteral("unexpected: ") + box->text();
    window->close();
  }
}

void saveArtifact(QWidget* widget, const QString& name) {
  // save() does not create missing folders.
  QDir().mkpath(QStringLiteral(MVENVED_ARTIFACTS));
  widget->grab().save(QStringLiteral(MVENVED_ARTIFACTS "/") + name + QStringLiteral(".png"));
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  // A file that can't be opened reads the same as an empty one.
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(content);
}
