// How the editor starts: the product key it needs, the installation folder it takes from it, one editor
// per user and registry (the second start raising the first, with real processes), the Version dialog over
// the values the installation writes, and the help window's pages.
#include "tools/mvenved/Startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "lib/RegistryKey.h"
#include "testing/BuildInstall.h"
#include "tools/mvenved/AboutDialog.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/FormLayouts.h"
#include "tools/mvenved/HelpWindow.h"
#include "tools/mvenved/MainWindow.h"
#include "tools/mvenved/ProductKey.h"
#include "tools/mvenved/SingleInstance.h"
#include "tools/mvenved/tests/EditorTestSupport.h"

namespace {

// An upper limit for anything that waits on another process. The waits end as soon as their
// condition holds, so a large value costs time only when a test fails.
constexpr int kPatienceMilliseconds = 15000;

// The editor program, started with this process's registry on the offscreen platform.
std::unique_ptr<QProcess> startEditor(const QString& program = MVENVED_PROGRAM) {
  auto process = std::make_unique<QProcess>();
  // The environment is read at the moment of the start. A test that points MORVANE_REGISTRY at
  // another folder therefore decides which registry the next editor works on.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  process->setProcessEnvironment(environment);
  // What the editor writes to its error output appears among the test's own messages, so a start
  // that fails can be understood from the log.
  process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // start() returns before the program runs, so callers have to wait for what they need. The
  // returned pointer owns the process, and QProcess kills one that is still running when it is
  // destroyed.
  process->start(program, {});
  return process;
}

// True once an editor listens under name; the probe says nothing, so it raises nobody.
bool editorListens(const QString& name) {
  QDeadlineTimer deadline(kPatienceMilliseconds);
  while (!deadline.hasExpired()) {
    // A new socket for each try, so a failed attempt leaves no state behind. Each try waits up to
    // 200 milliseconds for a connection, pauses for 50 and starts again until the deadline has
    // passed.
    QLocalSocket probe;
    probe.connectToServer(name);
    if (probe.waitForConnected(200)) return true;
    QTest::qWait(50);
  }
  return false;
}

bool endsWithin(QProcess& process, int milliseconds) {
  // The wait runs this process's event loop, which waitForFinished would not do.
  // aSecondStartRaisesTheFirstAndEnds depends on it: the first editor lives in the test itself and
  // has to answer the second while the test waits.
  QDeadlineTimer deadline(milliseconds);
  while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(20);
  return process.state() == QProcess::NotRunning;
}

void stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  // Killing gives the editor no chance to tidy up, and that is what the restart in
  // oneEditorPerRegistryAsProgramsRun wants. Waiting afterwards makes sure that it is really gone
  // before the test goes on.
  process.kill();
  process.waitForFinished(kPatienceMilliseconds);
}

}  // namespace

// A TestInstallation decides which registry this process uses, and with it the socket name and the
// programs started from here, so the order in which they are created matters. Some tests run the
// editor's parts inside this process; those about a second start run the real program and watch
// whether it ends or stays.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutTheProductKeyTheEditorSaysSoAndEnds() {
    // With false the installation is made without the product key, the state of a machine where
    // nothing was installed.
    TestInstallation empty(false);
    QVERIFY(!productInstalled());
    ModalAnswerer answers;
    // Queued first, because runEditor shows its message and returns 1 only after the box is
    // answered.
    answers.answerBox(QMessageBox::Ok);
    QCOMPARE(runEditor(*qApp), 1);
    QCOMPARE(answers.boxTexts(), QStringList("Morvane has not been installed"));
    QCOMPARE(RegistryKey(kProductKey).exists(), false);  // and nothing was written
  }

  void homeComesFromLocation() {
    TestInstallation installation;
    QVERIFY(productInstalled());
    QCOMPARE(morvaneHome(), installation.location());
    QCOMPARE(helpContentsFile(installation.location()), installation.location() + "doc/mvenved/index.html");
    // Without LOCATION the folder above the program's own folder stands in.
    RegistryKey(kProductKey).deleteValue("LOCATION");
    // cleanPath resolves the ".." and drops a trailing slash, so the slash is put back: a program
    // in /opt/editor/sbin gives /opt/editor and then /opt/editor/. The ending matters, since file
    // names are joined to this folder directly.
    QCOMPARE(morvaneHome(), QDir::cleanPath(QCoreApplication::applicationDirPath() + "/..") + "/");
  }

  void theSocketNameBelongsToTheUserAndTheRegistry() {
    TestInstallation first;
    QString name = SingleInstance::nameForThisProcess();
    QVERIFY(QFileInfo(name).fileName().startsWith(QString("mvenved-%1-").arg(getuid())));
    // In a folder of the user's own that no one else may enter.
    QFileInfo folder(QFileInfo(name).absolutePath());
    QCOMPARE(folder.ownerId(), getuid());
    // None of the six rights for group and others may be set: mode 0700 passes and 0750 fails.
    QCOMPARE(
        folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
        QFileDevice::Permissions());
    // The name has to follow from the folder and not from its spelling; otherwise a trailing slash
    // would be enough to let two editors run on one registry.
    qputenv("MORVANE_REGISTRY", (first.registry() + "/").toLocal8Bit());  // the same folder spelt otherwise
    QCOMPARE(SingleInstance::nameForThisProcess(), name);
    // The second installation brings a registry of its own into use, so asking again must give a
    // different name.
    TestInstallation second;
    QVERIFY(SingleInstance::nameForThisProcess() != name);
  }

  void aSecondStartRaisesTheFirstAndEnds() {
    TestInstallation installation;
    // This process plays the first editor. It listens and is connected to its window by hand, so
    // the test can look at the window directly when the real second program calls.
    MainWindow window(installation.location(), installation.location() + "doc/mvenved/index.html");
    SingleInstance instance(SingleInstance::nameForThisProcess());
    QString error;
    QVERIFY2(instance.listen(&error), qPrintable(error));
    connect(&instance, &SingleInstance::raiseRequested, &window, &MainWindow::bringToFront);
    QSignalSpy raised(&instance, &SingleInstance::raiseRequested);
    // Starting minimized makes the effect visible: the checks below would prove little on a window
    // that was already in front.
    window.showMinimized();

    std::unique_ptr<QProcess> second = startEditor();
    QVERIFY2(endsWithin(*second, kPatienceMilliseconds), "the second editor did not end");
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    // The second editor may have ended before its request is handled here, so the count is tried
    // repeatedly instead of being read once.
    QTRY_COMPARE(raised.count(), 1);
    QVERIFY(window.isVisible());
    QVERIFY(!window.isMinimized());
    QTRY_VERIFY(window.isActiveWindow());
  }

  void oneEditorPerRegistryAsProgramsRun() {
    TestInstallation installation;
    std::unique_ptr<QProcess> first = startEditor();
    QVERIFY(first->waitForStarted());
    // A started process does not listen yet. If the second were started now, it might find nobody
    // and become the first one itself.
    QVERIFY2(editorListens(SingleInstance::nameForThisProcess()), "the first editor never listened");
    std::unique_ptr<QProcess> second = startEditor();
    QVERIFY2(endsWithin(*second, kPatienceMilliseconds), "the second editor did not end");
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);

    // Another registry has an editor of its own.
    TestInstallation other;
    std::unique_ptr<QProcess> third = startEditor();
    QVERIFY(third->waitForStarted());
    QVERIFY2(editorListens(SingleInstance::nameForThisProcess()),
             "the other registry's editor never listened");
    QCOMPARE(third->state(), QProcess::Running);
    stop(*third);

    // An editor that was killed leaves its socket behind; the next one takes its place.
    qputenv("MORVANE_REGISTRY", installation.registry().toLocal8Bit());
    stop(*first);
    std::unique_ptr<QProcess> next = startEditor();
    QVERIFY(next->waitForStarted());
    // An editor that took the leftover socket for a living one would end by itself. Half a second
    // leaves time for that before the state is checked.
    QTest::qWait(500);
    QCOMPARE(next->state(), QProcess::Running);
    stop(*next);
  }

  void versionShowsTheProductKeysValues() {
    TestInstallation installation;
    AboutDialog about(nullptr);
    about.show();
    // The expected texts are written out in full, so the way the dialog joins the registry values
    // is tested too: name with version here, years with vendor in the next label.
    QCOMPARE(about.findChild<QLabel*>("product")->text(), QString("Morvane Version 0.1"));
    QCOMPARE(about.findChild<QLabel*>("vendor")->text(),
             QString("Copyright (C) 2026 Halvard Systems International, Inc. & TESSARO LIMITED"));
    saveArtifact(&about, "version-dialog");
  }

  void helpShowsEachContextsPage_data() {
    QTest::addColumn<int>("context");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("heading");
    QTest::newRow("contents") << int(kHelpContents) << "index.html"
                              << "Morvane Environment Editor";
    QTest::newRow("server") << int(kHelpServer) << "server.html"
                            << "The server environment";
    QTest::newRow("application") << int(kHelpApplication) << "application.html"
                                 << "Application environments";
    QTest::newRow("public") << int(kHelpPublic) << "public.html"
                            << "The public environment";
    QTest::newRow("import") << int(kHelpImport) << "import.html"
                            << "Importing an environment file";
  }
  void helpShowsEachContextsPage() {
    QFETCH(int, context);
    QFETCH(QString, page);
    QFETCH(QString, heading);
    // The window is given the contents page, and showContext has to find the page of the context
    // beside it. The pages come from the build's help folder, so no installation is needed.
    HelpWindow help(MVENVED_HELP_DIR "/index.html");
    help.showContext(context);
    QVERIFY(help.isVisible());
    QCOMPARE(help.source().fileName(), page);
    // The title comes from the loaded page, so this fails when the address is right but the page
    // could not be read.
    QCOMPARE(help.findChild<QTextBrowser*>()->documentTitle(), heading);
  }

  // The table's numbered texts, each spelt as the editor has always shown it.
  void stringTableHoldsEveryNumberedText_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");
    const std::pair<int, const char*> rows[] = {
        {5, "Morvane Environment Editor"},
        {21, "Ready"},
        {46, "Morvane has not been installed"},
        {101, "Environment Name Required"},
        {102, "dbname not specified"},
        {103, "dbenvfile not specified"},
        {104, "userid not specified"},
        {105, "No passwd specified"},
        {106, "No homePage specified"},
        {111, "Unable to create status bar"},
        {112, "Do you want to replace the existing environment ?"},
        {113, "Do you want to save changes to environment ?"},
        {120, "Do you wish to delete this file?"},
        {121, "Environment Saved"},
        {123,
         "The environment name supplied exceeds the maximum length allowed.\n"
         "The environment name will be truncated."},
        {135, "All Files"},
        {163, "Environment Files"},
        {164, "Morvane:File Location"},
        {165, "Are you sure you want to delete this item?"},
        {166, "Saving Environment..."},
        {167, "Cannot open file"},
        {168, "All mandatory parameters are not specified"},
        {169, "No Environment name specified"},
        {170, "No Registry key specified"},
        {171, "Do you want to save this file to the registry?"},
        {172, "No Public Entry"},
        {173, "Do you wish to replace the existing file?"},
        {174, "Do you wish to exit?"},
        {175, "Application environment name cannot be \"Public\""},
        {180, "Specified file name with spaces does not exist."},
        {181, "Invalid lines have been found in the file:\n\n"},
        {182, "\nDo you want to import the valid lines? \n"},
        {183, "Morvane Environments"},
        {184, "Application environment name cannot be \"default\""},
        {185, "You must type an Environment name."},
        {186, "Do you want to exit without saving your changes?"},
        {187, "Cannot have spaces in Environment name."},
        {188, "Specified environment name contains illegal characters."},
    };
    // Each number becomes a row named after itself, such as "112". A wrong text is then reported
    // under its number, and the remaining rows are still checked.
    for (const auto& [number, text] : rows) QTest::addRow("%d", number) << number << QString(text);
  }
  void stringTableHoldsEveryNumberedText() {
    QFETCH(int, number);
    QFETCH(QString, text);
    QCOMPARE(editorString(number), text);
  }

  void missingHelpSaysWhichFile() {
    TestInstallation installation;
    // The test installation has no help pages, so the file given here does not exist.
    HelpWindow help(installation.location() + "doc/mvenved/index.html");
    help.showContext(kHelpServer);
    // The message must name server.html, the page asked for, and not the contents page the window
    // was made with.
    QCOMPARE(help.findChild<QTextBrowser*>()->toPlainText(),
             "The help file " + installation.location() + "doc/mvenved/server.html cannot be read.");
  }

  void theInstallationWritesTheProductKeyAndShipsTheHelp() {
    // Again without a key, so that the values found below can only have been written by the
    // installed program.
    TestInstallation installation(false);
    const ProgramResult installed = installBuild({.prefix = installation.location().toStdString()});
    QVERIFY2(installed.status == 0, installed.out.c_str());
    for (const char* file :
         {"sbin/mvenved", "sbin/mvproductkey", "doc/mvenved/index.html", "doc/mvenved/server.html",
          "doc/mvenved/application.html", "doc/mvenved/public.html", "doc/mvenved/import.html"}) {
      QVERIFY2(QFileInfo(installation.location() + file).isFile(), file);
    }
    QProcess key;
    // With both channels merged, readAll gives the program's error messages as well, and they
    // become the failure text of the exit code check.
    key.setProcessChannelMode(QProcess::MergedChannels);
    key.start(installation.location() + "sbin/mvproductkey", {});
    // Nothing in this process has to answer the program, so a blocking wait is enough here.
    QVERIFY(key.waitForFinished(kPatienceMilliseconds));
    QVERIFY2(key.exitCode() == 0, key.readAll().constData());
    // The list fixes the order in which the values are written as well as their contents. LOCATION
    // must be the prefix the build was installed to, which ties the key to this copy.
    QCOMPARE(TestInstallation::valuesOf(kProductKey),
             QStringList({"LOCATION=" + installation.location(), QString("NAME=") + kTestProductName,
                          QString("PRODUCTVERSION=") + kTestProductVersion,
                          QString("PRODUCTVENDOR=") + kTestProductVendor,
                          QString("PRODUCTYEARS=") + kTestProductYears}));
    QVERIFY(productInstalled());
    QCOMPARE(morvaneHome(), installation.location());
    HelpWindow help(helpContentsFile(morvaneHome()));
    help.showContext(kHelpImport);
    // The whole path is compared, not just the file name, to show that the page comes from the
    // installed copy and was found through the key written above.
    QCOMPARE(help.source().toLocalFile(), installation.location() + "doc/mvenved/import.html");
  }
};

QTEST_MAIN(StartupTest)
#include "Startup_test.moc"
