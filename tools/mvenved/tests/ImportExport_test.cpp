// Import through the shared importer with the editor's dialog as its window, and Export to an environment
// file, on a registry of the test's own.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "lib/Config.h"
#include "lib/RegistryKey.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/EnvironmentCatalog.h"
#include "tools/mvenved/EnvironmentTree.h"
#include "tools/mvenved/ImportDialog.h"
#include "tools/mvenved/MainWindow.h"
#include "tools/mvenved/tests/EditorTestSupport.h"

namespace {

// The import tests lean on this mix: a comment line that is passed over in silence, three lines
// that are accepted, and colour, the one line reported as invalid. As dbname, dbenvfile and
// homepage are all there, no message about missing mandatory parameters follows; dropping one of
// them would add a box the tests do not queue an answer for.
const QByteArray kSalesFile =
    "# the sales shop\n"
    "dbname = sales\n"
    "dbenvfile = /srv/sales.dbenv\n"
    "homepage = /index.html\n"
    "colour = blue\n";

// A step that fills the import dialog and presses Import.
ModalAnswerer::Step importing(const QString& file, const QString& name, QString* title = nullptr,
                              bool* nameFixed = nullptr) {
  // The step runs later, from inside the modal dialog, so file and name are copied into it. title
  // and nameFixed are copied as bare pointers: the variables behind them must outlive the command
  // that opens the dialog. A window of another type gives false before anything is read or
  // written.
  return [=](QWidget* window) {
    auto* dialog = qobject_cast<ImportDialog*>(window);
    if (dialog == nullptr) return false;
    if (title != nullptr) *title = dialog->windowTitle();
    // Title and state are read before the click below, which can end the dialog. A disabled name
    // field means that the selected item has settled the name; the name passed in is then left
    // unused.
    if (nameFixed != nullptr) *nameFixed = !dialog->nameField()->isEnabled();
    dialog->fileField()->setText(file);
    if (dialog->nameField()->isEnabled()) dialog->nameField()->setText(name);
    // The name doubles as a switch: "picture" has the filled dialog saved as an image, which
    // exportedFileImportsBack asks for.
    if (name == "picture") saveArtifact(dialog, "import-dialog");
    // click() calls the connected slots directly, so a message box raised by the import may open
    // while this step is still running. Its answer therefore has to be queued before the command
    // starts, not after this step.
    dialog->findChild<QPushButton*>("import")->click();
    return true;
  };
}

// A step that ends the import dialog with Cancel.
ModalAnswerer::Step cancelling() {
  // Needed after a refused import, which leaves the dialog open: without this step the command
  // under test would not return.
  return [](QWidget* window) {
    auto* dialog = qobject_cast<ImportDialog*>(window);
    if (dialog == nullptr) return false;
    dialog->reject();
    return true;
  };
}

// A step that goes to folder in the Save dialog, types name over the offered one and presses Enter; without
// a folder it keeps the offered name.
ModalAnswerer::Step savingAs(const QString& folder, const QString& name, QString* offered = nullptr) {
  return [=](QWidget* window) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    if (dialog == nullptr) return false;
    // fileNameEdit is the object name inside Qt's own file dialog. A native platform dialog has no
    // such child, and the step then gives false.
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (field == nullptr) return false;
    if (offered != nullptr) *offered = field->text();
    // The folder is set first because the typed name is taken relative to it. Selecting everything
    // makes the typing replace the offered name; otherwise "other.env" would be added to the text
    // "sales.env" already in the field.
    if (!folder.isEmpty()) {
      dialog->setDirectory(folder);
      field->selectAll();
      QTest::keyClicks(field, name);
    }
    QTest::keyClick(field, Qt::Key_Return);
    return true;
  };
}

}  // namespace

// Each test queues its steps and box answers in the order in which the windows will appear, then
// calls the window's import or export command, which returns once its dialogs are done. Only then
// are the box texts, the registry values and the files compared. Changing how many boxes a command
// shows means changing the queue as well as the expected texts.
class ImportExportTest : public QObject {
  Q_OBJECT

 private:
  // Owns the registry, the installation folder and the window of the running test. QtTest calls
  // init and cleanup around each data row too, so no row sees what an earlier one stored.
  std::unique_ptr<WindowFixture> fixture_;

  MainWindow& window() { return fixture_->window(); }
  void select(ItemKind kind, const QString& name = QString()) { fixture_->select(kind, name); }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  void importWithInvalidLinesAsksWhetherToImportTheRest() {
    QString file = fixture_->installation().path("sales.env");
    writeFile(file, kSalesFile);
    select(ItemKind::Applications);
    ModalAnswerer answers;
    // No does not end the import: it goes back to the open dialog, which is why a cancelling step
    // follows the answer. After that not even the three valid lines may have been stored.
    answers.then(importing(file, "sales"));
    answers.answerBox(QMessageBox::No);
    answers.then(cancelling());
    window().importSelected();
    QVERIFY(!RegistryKey(applicationKey("sales").c_str()).exists());

    // The same answerer serves the second round, so its list of box texts goes on growing and
    // holds the question twice at the end.
    answers.then(importing(file, "sales"));
    answers.answerBox(QMessageBox::Yes);
    window().importSelected();
    QVERIFY(answers.done());
    QCOMPARE(answers.unexpected(), 0);
    const QString question =
        "Invalid lines have been found in the file:\n\ncolour = blue\n"
        "\nDo you want to import the valid lines? \n";
    QCOMPARE(answers.boxTexts(), QStringList(2, question));
    // colour is left out, and protocolversion=2.0, which the file does not contain, is added by
    // the import behind the file's own values.
    QCOMPARE(TestInstallation::valuesOf(applicationKey("sales").c_str()),
             QStringList({"dbname=sales", "dbenvfile=/srv/sales.dbenv", "homepage=/index.html",
                          "protocolversion=2.0"}));
    QVERIFY(window().findItem(ItemKind::Application, "sales") != nullptr);  // the tree was rebuilt
  }

  void importChecksTheFileAndTheName_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("no file") << ""
                             << "sales"
                             << "No Environment name specified";
    // Two blanks count as no name at all, while a blank or tab between letters gets the message
    // about spaces. The next row has blanks at both ends as well as inside, and the inner one
    // still has it refused.
    QTest::newRow("no name") << "sales.env"
                             << "  "
                             << "Environment Name Required";
    QTest::newRow("blank inside") << "sales.env"
                                  << " sales shop "
                                  << "Cannot have spaces in Environment name.";
    QTest::newRow("tab inside") << "sales.env"
                                << "sales\tshop"
                                << "Cannot have spaces in Environment name.";
    QTest::newRow("slash") << "sales.env"
                           << "sales/shop"
                           << "Specified environment name contains illegal characters.";
    QTest::newRow("missing file") << "missing.env"
                                  << "sales"
                                  << "Cannot open file";
  }
  void importChecksTheFileAndTheName() {
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(QString, message);
    writeFile(fixture_->installation().path("sales.env"), kSalesFile);
    // The empty name has to stay empty to stand for an unfilled field: path("") gives the folder
    // itself, as the export tests use it.
    if (!file.isEmpty()) file = fixture_->installation().path(file);
    select(ItemKind::Applications);
    ModalAnswerer answers;
    answers.then(importing(file, name));
    answers.answerBox(QMessageBox::Ok);
    // A failed check leaves the dialog open for another try, so the test has to cancel it.
    answers.then(cancelling());
    window().importSelected();
    QVERIFY(answers.done());
    QCOMPARE(answers.boxTexts(), QStringList(message));
    QCOMPARE(EnvironmentCatalog::applicationNames(), std::vector<std::string>());
  }

  void importUsesTheKindAndNameOfTheSelectedItem_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("stored");
    // The kind travels as an int, a type QtTest can store in a column without further
    // registration, and is cast back in the test. stored is the registry key that must hold the
    // imported values afterwards.
    QTest::newRow("server") << int(ItemKind::Server) << "Import Server Environment"
                            << QString::fromStdString(environmentKey(Config::ServerKind, "server"));
    QTest::newRow("public") << int(ItemKind::Public) << "Import Public Environment"
                            << QString::fromStdString(environmentKey(Config::PublicKind, "public"));
    QTest::newRow("default") << int(ItemKind::Default) << "Import Application Environment"
                             << QString::fromStdString(environmentKey(Config::DefaultKind, "default"));
    QTest::newRow("application environment") << int(ItemKind::Application) << "Import Application Environment"
                                             << QString::fromStdString(applicationKey("shop"));
  }
  void importUsesTheKindAndNameOfTheSelectedItem() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, stored);
    QString file = fixture_->installation().path("server.env");
    writeFile(file, "maxconnection = 3\ndbname = gallery\n");
    // The Application row needs an item to select, so shop is written straight to the registry
    // before the tree is rebuilt. Its value "old" also shows that the import replaces what was
    // there.
    TestInstallation::writeEnvironment(applicationKey("shop").c_str(), {{"dbname", "old"}});
    window().rebuildTree();
    select(static_cast<ItemKind>(kind), "shop");
    ModalAnswerer answers;
    QString shownTitle;
    bool nameFixed = false;
    answers.then(importing(file, "ignored", &shownTitle, &nameFixed));
    // The server row meets one box, the replace question. The other three rows meet three: the
    // invalid line, the missing mandatory parameters and then the replace question. The answers
    // are used in that order, so these two must be queued ahead of the one below.
    if (kind != int(ItemKind::Server)) {
      answers.answerBox(QMessageBox::Yes);  // maxconnection is not one of their keys: import the rest
      answers.answerBox(QMessageBox::Ok);   // the server environment alone needs no key
    }
    // The standard environments are created with the window, so this question comes for them as
    // well, though the test wrote only shop.
    answers.answerBox(QMessageBox::Yes);  // replace the existing environment
    window().importSelected();
    QVERIFY(answers.done());
    QCOMPARE(answers.boxTexts().last(), QString("Do you want to replace the existing environment ?"));
    QCOMPARE(shownTitle, title);
    QVERIFY(nameFixed);
    QStringList values = TestInstallation::valuesOf(stored.toUtf8().constData());
    QVERIFY2(values.contains("dbname=gallery"), qPrintable(values.join(' ')));
    // One comparison covers both directions: the server environment must keep maxconnection, and
    // the others must not have it.
    QCOMPARE(values.contains("maxconnection=3"), kind == int(ItemKind::Server));
  }

  void importDialogAnswersTheKeyboard() {
    ImportDialog dialog(Config::ApplicationKind, "", fixture_->installation().location(), nullptr, nullptr);
    dialog.show();
    dialog.activateWindow();
    // Until the window is active the application has no focus widget, and the loop below would
    // dereference null.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.fileField()->setFocus();
    QStringList visited;
    // The name is noted before Tab is pressed, so six rounds record six stops beginning with the
    // file field, and the sixth Tab moves on from help unrecorded.
    for (int i = 0; i < 6; ++i) {
      visited << QApplication::focusWidget()->objectName();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, QStringList({"file", "browse_file", "name", "import", "cancel", "help"}));
    QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog.nameField());
    // Focus is in the name field at this point, so this check cannot pass unless the mnemonic
    // really moves it.
    QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), dialog.fileField());
  }

  void exportWritesOneLinePerValueInRegistryOrder() {
    // The key is created empty and filled value by value to fix the order dbname, homepage,
    // colour. It differs from the alphabetical one, so an export that sorted would fail. The
    // import refuses colour, but the export writes it like the rest.
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {});
    RegistryKey sales(applicationKey("sales").c_str());
    sales.setValue("dbname", "sales");
    sales.setValue("homepage", "file:///srv/my shop/index.html");
    sales.setValue("colour", "blue");
    window().rebuildTree();
    select(ItemKind::Application, "sales");
    ModalAnswerer answers;
    QString offered;
    // With no folder given, the offered name is accepted in the folder the dialog opens in, which
    // must be the installation folder.
    answers.then(savingAs("", "", &offered));
    window().exportSelected();
    QVERIFY(answers.done());
    QCOMPARE(offered, QString("sales.env"));
    QCOMPARE(readFile(fixture_->installation().location() + "sales.env"),
             QByteArray("dbname = sales\nhomepage = file:///srv/my shop/index.html\ncolour = blue\n"));

    // An existing file is replaced as a whole, and only on Yes.
    QString other = fixture_->installation().path("other.env");
    writeFile(other, "old content that is longer than the new one\n");
    answers.then(savingAs(fixture_->installation().path(""), "other.env"));
    // No ends the export altogether, unlike No in the import, so no cancelling step is queued
    // here.
    answers.answerBox(QMessageBox::No);
    window().exportSelected();
    QCOMPARE(readFile(other), QByteArray("old content that is longer than the new one\n"));
    answers.then(savingAs(fixture_->installation().path(""), "other.env"));
    answers.answerBox(QMessageBox::Yes);
    window().exportSelected();
    QCOMPARE(answers.boxTexts(), QStringList(2, "Do you wish to replace the existing file?"));
    QCOMPARE(readFile(other), readFile(fixture_->installation().location() + "sales.env"));
  }

  void exportedFileImportsBack() {
    // Written before the window is first used, since the first use builds the tree: the public
    // environment is found with these values instead of being created empty.
    TestInstallation::writeEnvironment(
        environmentKey(Config::PublicKind, "public").c_str(),
        {{"dbname", "gallery"}, {"dbenvfile", "/srv/g.dbenv"}, {"passwd", "secret"}, {"userid", "visitor"}});
    window();
    select(ItemKind::Public);
    ModalAnswerer answers;
    QString file = fixture_->installation().path("public.env");
    answers.then(savingAs(fixture_->installation().path(""), "public.env"));
    window().exportSelected();
    // It holds the password: only its owner may read it.
    QCOMPARE(QFileInfo(file).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // With the source key removed, the values checked below can have come only from the file.
    RegistryKey(environmentKey(Config::PublicKind, "public").c_str()).remove();
    window().rebuildTree();
    select(ItemKind::Applications);
    answers.then(importing(file, "picture"));
    answers.answerBox(QMessageBox::Ok);  // an application environment needs a home page
    window().importSelected();
    QVERIFY(answers.done());
    // The box about mandatory parameters informs without refusing: after Ok the values are stored
    // although homepage is missing. A public environment's file goes in as an application
    // environment here.
    QCOMPARE(TestInstallation::valuesOf(applicationKey("picture").c_str()),
             QStringList({"dbenvfile=/srv/g.dbenv", "dbname=gallery", "passwd=secret", "userid=visitor",
                          "protocolversion=2.0"}));
    QCOMPARE(answers.boxTexts(), QStringList("All mandatory parameters are not specified"));
  }

  void exportThatCannotWriteSaysWhy() {
    window();
    select(ItemKind::Server);
    ModalAnswerer answers;
    answers.then(savingAs(fixture_->installation().path(""), "no-such-folder/server.env"));
    answers.answerBox(QMessageBox::Ok);
    window().exportSelected();
    QVERIFY(answers.done());
    QCOMPARE(answers.boxTexts().size(), 1);
    // Only the start of the text is fixed. What follows it, the reason for the failure, is left
    // open, and the whole text is printed when the check fails.
    QVERIFY2(answers.boxTexts().first().startsWith("Cannot write the file " +
                                                   fixture_->installation().path("no-such-folder")),
             qPrintable(answers.boxTexts().first()));
  }
};

// The test class is declared in this source file, so the moc output has to be included after it;
// without that include the program does not link.
QTEST_MAIN(ImportExportTest)
#include "ImportExport_test.moc"
