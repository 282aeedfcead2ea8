// The three environment forms: their fields and limits, the checks before a save, the values each save
// writes, deletes and leaves alone, Save and Cancel, Browse, Help and the Tab order.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <memory>

#include "lib/Config.h"
#include "lib/RegistryKey.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/EnvironmentCatalog.h"
#include "tools/mvenved/EnvironmentDialog.h"
#include "tools/mvenved/FormRules.h"
#include "tools/mvenved/HelpWindow.h"
#include "tools/mvenved/tests/EditorTestSupport.h"

namespace {

// Tests the environment forms at two levels: checkForm() is called directly with sets of values,
// and EnvironmentDialog is driven by key presses and clicks. dialog() loads the stored values as
// it builds the form, so a test writes its registry values first, then edits, saves and reads the
// key back with TestInstallation::valuesOf(), which shows the order of the values as well. Where a
// click opens a question, the answer is queued on a ModalAnswerer beforehand, because the click
// does not return until the box is closed. The installation is replaced for every test function
// and data row, so nothing stored carries over.
const FormValues kGoodApplication = {
    {"name", "sales"}, {"dbname", "sales"}, {"dbenvfile", "/srv/sales.dbenv"}, {"homepage", "/index.html"}};
// Has userid and passwd, which the public form requires, and no homepage, which it does not.
const FormValues kGoodPublic = {{"name", "public"},
                                {"dbname", "gallery"},
                                {"dbenvfile", "/srv/gallery.dbenv"},
                                {"userid", "visitor"},
                                {"passwd", "secret"}};

// Takes the values by copy, so the shared constants stay as they are. A key that is not there yet
// is added, as with "homepage" on kGoodPublic.
FormValues with(FormValues values, const std::string& key, const std::string& value) {
  values[key] = value;
  return values;
}

// Types the text instead of assigning it, so the field goes through the same editing signals as
// under a user's hands. It serves QLineEdit fields only; spin boxes and lists are handled in the
// tests themselves. A failed check returns from this helper, not from the test.
void setText(EnvironmentDialog& dialog, const char* key, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(dialog.field(key));
  QVERIFY2(edit != nullptr, key);
  edit->setFocus();
  edit->selectAll();
  // Typing an empty string sends no keys and would leave the selected text in place, so it is
  // removed with Delete.
  if (text.isEmpty()) {
    QTest::keyClick(edit, Qt::Key_Delete);
  } else {
    QTest::keyClicks(edit, text);
  }
}

}  // namespace

// Qt Test runs the private slots as tests; a slot whose name ends in _data fills the table for the
// test of the same name, which then runs once per row.
class FormsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TestInstallation> installation_;

  // kind chooses the form and environmentKind chooses where its values are loaded from, so the two
  // can differ. The dialog is shown with show(), not exec(), so control comes back to the test at
  // once, and it is still there for result() after it closes.
  std::unique_ptr<EnvironmentDialog> dialog(FormKind kind, const QString& name, int environmentKind,
                                            HelpWindow* help = nullptr) {
    auto opened = std::make_unique<EnvironmentDialog>(
        kind, name, EnvironmentCatalog::load(environmentKind, name.toStdString()), installation_->location(),
        help, nullptr);
    opened->show();
    return opened;
  }

 private slots:
  void init() { installation_ = std::make_unique<TestInstallation>(); }
  // Destroys the installation before init() builds the next. Assigning alone would construct the
  // new one while the old one still held the registry setting, and the old one's destructor would
  // run last.
  void cleanup() { installation_.reset(); }

  // Most rows change a single key of a set that passes, so the expected problem can come only from
  // that key. Problem 0 means the form is accepted.
  void checksNameTheFirstProblem_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<FormValues>("values");
    QTest::addColumn<int>("problem");
    const int application = int(FormKind::Application);
    QTest::newRow("good") << application << kGoodApplication << 0;
    QTest::newRow("slash") << application << with(kGoodApplication, "name", "sales/shop")
                           << int(kNameHasIllegalCharacters);
    QTest::newRow("backslash") << application << with(kGoodApplication, "name", "a\\b")
                               << int(kNameHasIllegalCharacters);
    // The name is cut to 30 characters before illegal characters are looked for: the slash is the
    // 31st character, so it is gone by then and the name passes.
    QTest::newRow("slash after 30 characters is cut off")
        << application << with(kGoodApplication, "name", std::string(30, 's') + "/x") << 0;
    // Blanks alone count as no name at all, not as a name with a blank in it.
    QTest::newRow("blank name") << application << with(kGoodApplication, "name", "  ") << int(kNameRequired);
    // Neither the surrounding blanks nor the capital letter hide the reserved name, and it is
    // reported ahead of the blanks.
    QTest::newRow("public") << application << with(kGoodApplication, "name", " Public ")
                            << int(kNameIsPublic);
    QTest::newRow("default") << application << with(kGoodApplication, "name", "DEFAULT")
                             << int(kNameIsDefault);
    // Only the blank between the words matters; those at the ends are not the reason for the
    // refusal.
    QTest::newRow("blank inside") << application << with(kGoodApplication, "name", " sales shop ")
                                  << int(kNameHasBlank);
    QTest::newRow("tab inside") << application << with(kGoodApplication, "name", "sales\tshop")
                                << int(kNameHasBlank);
    QTest::newRow("no dbname") << application << with(kGoodApplication, "dbname", " ") << int(kDbnameMissing);
    QTest::newRow("no dbenvfile") << application << with(kGoodApplication, "dbenvfile", "")
                                  << int(kDbenvfileMissing);
    QTest::newRow("no homepage") << application << with(kGoodApplication, "homepage", "")
                                 << int(kHomepageMissing);
    // The same name is refused in the application form; here it is the name the form is for.
    QTest::newRow("default form may be default")
        << int(FormKind::Default) << with(kGoodApplication, "name", "default") << 0;
    QTest::newRow("public good") << int(FormKind::Public) << kGoodPublic << 0;
    QTest::newRow("public needs no homepage")
        << int(FormKind::Public) << with(kGoodPublic, "homepage", "") << 0;
    QTest::newRow("public no userid")
        << int(FormKind::Public) << with(kGoodPublic, "userid", "") << int(kUseridMissing);
    QTest::newRow("public no passwd")
        << int(FormKind::Public) << with(kGoodPublic, "passwd", "") << int(kPasswdMissing);
    // The server form insists on its name only: with a name and no dbname, dbenvfile or homepage,
    // the next row passes.
    QTest::newRow("server needs a name")
        << int(FormKind::Server) << FormValues{{"name", ""}} << int(kNameRequired);
    QTest::newRow("server needs nothing else")
        << int(FormKind::Server) << FormValues{{"name", "server"}} << 0;
  }
  void checksNameTheFirstProblem() {
    QFETCH(int, kind);
    QFETCH(FormValues, values);
    QFETCH(int, problem);
    // checkForm() changes the values it is given, which works here because QFETCH makes a local
    // copy of the row's data.
    QCOMPARE(checkForm(static_cast<FormKind>(kind), values).problem, problem);
  }

  // Checks the values after checkForm() has rewritten them in place. Cutting a name is reported
  // through truncated and is not a problem, so problem stays 0.
  void checkTidiesWhatIsStored() {
    FormValues values = kGoodApplication;
    // Two blanks and 40 letters make 42 characters. The cut to 30 comes first and the blanks go
    // afterwards, which leaves 28 letters; the other way round it would be 30.
    values["name"] = "  " + std::string(40, 'n');
    // Both the leading blanks and the "c:" in front of the scheme have to go, while the plain path
    // of logoutpage below stays as it is.
    values["homepage"] = "  c:file:///srv/index.html";
    values["logoutpage"] = "/bye.html";
    values["acslog"] = "  /var/log/acs.log  ";
    FormCheck check = checkForm(FormKind::Application, values);
    QCOMPARE(check.problem, 0);
    QVERIFY(check.truncated);
    QCOMPARE(values["name"], std::string(28, 'n'));  // 30 characters read, the two leading blanks gone
    QCOMPARE(values["homepage"], std::string("file:///srv/index.html"));
    QCOMPARE(values["logoutpage"], std::string("/bye.html"));
    QCOMPARE(values["acslog"], std::string("/var/log/acs.log  "));  // only leading blanks go
  }

  void applicationSaveWritesDeletesAndLeavesAlone() {
    // Creates the key without values. They are added one by one below because writeEnvironment()
    // would sort them by name, and the test needs a mixed order to show that a save keeps stored
    // values in their places.
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {});
    RegistryKey stored(applicationKey("sales").c_str());
    // colour and debuglog have no control in the application form, so they must come through the
    // save untouched.
    for (auto [name, value] :
         std::initializer_list<std::pair<const char*, const char*>>{{"dbname", "sales"},
                                                                    {"acslog", "/var/log/acs.log"},
                                                                    {"debuglog", "/var/log/debug.log"},
                                                                    {"dbenvfile", "/srv/sales.dbenv"},
                                                                    {"homepage", "/index.html"},
                                                                    {"colour", "blue"},
                                                                    {"idletimeout", "30"},
                                                                    {"protocolversion", "1.5"}}) {
      stored.setValue(name, value);
    }
    auto form = dialog(FormKind::Application, "sales", Config::ApplicationKind);
    QCOMPARE(qobject_cast<QLineEdit*>(form->field("protocolversion"))->text(), QString("1.5"));
    QCOMPARE(qobject_cast<QSpinBox*>(form->field("idletimeout"))->value(), 30);
    // Save stays disabled until something has been edited; merely loading stored values does not
    // count as a change.
    QVERIFY(!form->saveButton()->isEnabled());
    setText(*form, "acslog", "");
    setText(*form, "homepage", "file:///srv/sales/index.html");
    setText(*form, "logoutpage", "/bye.html");
    setText(*form, "userid", "clerk");
    QVERIFY(form->saveButton()->isEnabled());
    // Pictured before the click, since an accepted form is closed.
    saveArtifact(form.get(), "application-form");

    ModalAnswerer answers;
    answers.answerBox(QMessageBox::No);
    form->saveButton()->click();
    QVERIFY(form->isVisible());  // declined: nothing written, the form stays
    // All eight stored values are still there, acslog included, although its field is already
    // empty in the form.
    QCOMPARE(TestInstallation::valuesOf(applicationKey("sales").c_str()).size(), 8);
    // The second answer is queued only now; the box of the first click is closed and its step used
    // up.
    answers.answerBox(QMessageBox::Yes);
    form->saveButton()->click();
    QCOMPARE(answers.boxTexts(), QStringList(2, "Do you want to replace the existing environment ?"));
    QCOMPARE(form->result(), int(QDialog::Accepted));
    // The emptied acslog is deleted, homepage is replaced where it stood, and the new values come
    // at the end. userid precedes logoutpage although it was typed later, so the order of new
    // values is the form's, not the typist's.
    QCOMPARE(TestInstallation::valuesOf(applicationKey("sales").c_str()),
             QStringList({"dbname=sales", "debuglog=/var/log/debug.log", "dbenvfile=/srv/sales.dbenv",
                          "homepage=file:///srv/sales/index.html", "colour=blue", "idletimeout=30",
                          "protocolversion=1.5", "userid=clerk", "logoutpage=/bye.html"}));
  }

  void newApplicationFromTheEmptyForm() {
    auto form = dialog(FormKind::Application, "", Config::ApplicationKind);
    QCOMPARE(qobject_cast<QLineEdit*>(form->field("protocolversion"))->text(), QString("2.0"));
    // The spin box goes down to -1, which stands for no value and is shown as empty text. One step
    // up from there gives 0.
    QCOMPARE(qobject_cast<QSpinBox*>(form->field("idletimeout"))->text(), QString());
    // A blank and 34 letters are 35 characters. The cut to 30 leaves the blank and 29 letters, and
    // without the blank 29 letters are stored.
    setText(*form, "name", " " + QString(34, 'x'));
    setText(*form, "dbname", "shop");
    setText(*form, "dbenvfile", "/srv/shop.dbenv");
    setText(*form, "homepage", "/shop.html");
    QSpinBox* idle = qobject_cast<QSpinBox*>(form->field("idletimeout"));
    idle->setFocus();
    QTest::keyClick(idle, Qt::Key_Up);  // from empty to the lowest number
    qobject_cast<QComboBox*>(form->field("acsloglevel"))->setCurrentText("2");
    ModalAnswerer answers;
    // One answer is enough: the notice about the shortened name appears, but no question about
    // replacing, as no environment of that name exists.
    answers.answerBox(QMessageBox::Ok);
    form->saveButton()->click();
    QCOMPARE(answers.boxTexts(), QStringList(editorString(kNameTruncated)));
    std::string name(29, 'x');
    QCOMPARE(EnvironmentCatalog::applicationNames(), std::vector<std::string>{name});
    // idletimeout=0 is written because 0 is a value, unlike the empty state. Fields left empty,
    // such as acslog and userid, leave no entry, and the name appears only in the key's path. The
    // protocol version is stored although nobody typed it.
    QCOMPARE(TestInstallation::valuesOf(applicationKey(name.c_str()).c_str()),
             QStringList({"dbname=shop", "dbenvfile=/srv/shop.dbenv", "acsloglevel=2", "idletimeout=0",
                          "homepage=/shop.html", "protocolversion=2.0"}));
  }

  // Two saves are refused in turn. With the name "public" and no dbname, only the name is
  // reported; once the name is good, the missing dbname comes up. So a box names the first problem
  // and not the whole list.
  void refusedSaveNamesTheProblemAndWritesNothing() {
    auto form = dialog(FormKind::Application, "", Config::ApplicationKind);
    setText(*form, "name", "public");
    ModalAnswerer answers;
    answers.answerBox(QMessageBox::Ok);
    answers.answerBox(QMessageBox::Ok);
    form->saveButton()->click();
    setText(*form, "name", "shop");
    form->saveButton()->click();
    QCOMPARE(answers.boxTexts(),
             QStringList({"Application environment name cannot be \"Public\"", "dbname not specified"}));
    QVERIFY(form->isVisible());
    // Neither attempt may leave an environment behind, not even an empty key for "shop".
    QCOMPARE(EnvironmentCatalog::applicationNames(), std::vector<std::string>());
  }

  void publicSaveWritesItsVersionAndBusyTimeout() {
    // Stored sorted by name, whatever the order here, so the list expected at the end starts with
    // dbenvfile once busytimeout is gone.
    TestInstallation::writeEnvironment(environmentKey(Config::PublicKind, "public").c_str(),
                                       {{"busytimeout", "5"},
                                        {"idletimeout", "7"},
                                        {"dbname", "gallery"},
                                        {"dbenvfile", "/srv/g.dbenv"},
                                        {"userid", "visitor"},
                                        {"passwd", "secret"},
                                        {"errorlog", "/var/log/err.log"}});
    auto form = dialog(FormKind::Public, "public", Config::PublicKind);
    // The name of the public environment is fixed, so its field can't be edited.
    QVERIFY(!form->field("name")->isEnabled());
    QCOMPARE(qobject_cast<QLineEdit*>(form->field("passwd"))->echoMode(), QLineEdit::Password);
    QSpinBox* busy = qobject_cast<QSpinBox*>(form->field("busytimeout"));
    busy->setFocus();
    // setText() works on line edits only, so the spin box is emptied by hand: select everything,
    // then Delete. An empty text means that the value is to be deleted.
    busy->selectAll();
    QTest::keyClick(busy, Qt::Key_Delete);
    QCOMPARE(busy->text(), QString());
    setText(*form, "errorlog", "");
    ModalAnswerer answers;
    answers.answerBox(QMessageBox::Yes);
    saveArtifact(form.get(), "public-form");
    form->saveButton()->click();
    QCOMPARE(form->result(), int(QDialog::Accepted));
    // busytimeout and errorlog were emptied and are gone. idletimeout has no control in the public
    // form and keeps its 7. protocolversion has no control there either, yet the save adds it at
    // the end.
    QCOMPARE(TestInstallation::valuesOf(environmentKey(Config::PublicKind, "public").c_str()),
             QStringList({"dbenvfile=/srv/g.dbenv", "dbname=gallery", "idletimeout=7", "passwd=secret",
                          "userid=visitor", "protocolversion=2.0"}));
  }

  void serverSaveOwnsEveryKeyOfItsForm() {
    // reloadafter is the one value here without a control in the server form; it has to survive
    // the save.
    TestInstallation::writeEnvironment(environmentKey(Config::ServerKind, "server").c_str(),
                                       {{"maxconnection", "5"},
                                        {"serverlog", "/var/log/server.log"},
                                        {"numberpublicsessions", "2"},
                                        {"maxpublicsessions", "6"},
                                        {"reloadafter", "500"}});
    auto form = dialog(FormKind::Server, "server", Config::ServerKind);
    QCOMPARE(qobject_cast<QSpinBox*>(form->field("maxconnection"))->value(), 5);
    QCOMPARE(qobject_cast<QSpinBox*>(form->field("maxpublicsessions"))->value(), 6);
    QSpinBox* count = qobject_cast<QSpinBox*>(form->field("maxconnection"));
    // Emptied with Delete, which has to remove the stored value and not write 0 or -1.
    count->setFocus();
    count->selectAll();
    QTest::keyClick(count, Qt::Key_Delete);
    setText(*form, "dbname", "gallery");
    qobject_cast<QComboBox*>(form->field("serverloglevel"))->setCurrentText("1");
    ModalAnswerer answers;
    answers.answerBox(QMessageBox::Yes);
    saveArtifact(form.get(), "server-form");
    form->saveButton()->click();
    QCOMPARE(answers.boxTexts(), QStringList("Do you want to replace the existing environment ?"));
    // The four values that were kept stay in their sorted order, with the two new ones after them.
    // Unlike the public form, this one adds no protocolversion.
    QCOMPARE(TestInstallation::valuesOf(environmentKey(Config::ServerKind, "server").c_str()),
             QStringList({"maxpublicsessions=6", "numberpublicsessions=2", "reloadafter=500",
                          "serverlog=/var/log/server.log", "serverloglevel=1", "dbname=gallery"}));
  }

  // shape is the text that the test builds from the real control: first "disabled", "read-only" or
  // "hidden" where they apply, then the kind of control with its length, items or range.
  void fieldsHaveTheirControlsAndLimits_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("shape");
    const int application = int(FormKind::Application);
    const int server = int(FormKind::Server);
    QTest::newRow("application name") << application << "name"
                                      << "text 259";
    QTest::newRow("default name") << int(FormKind::Default) << "name"
                                  << "disabled text 259";
    QTest::newRow("protocolversion") << application << "protocolversion"
                                     << "read-only text 9";
    QTest::newRow("passwd") << application << "passwd"
                            << "hidden text 259";
    // The comma right after "list " comes from an empty first item, the choice for no level.
    QTest::newRow("acsloglevel") << application << "acsloglevel"
                                 << "list ,0,1,2";
    QTest::newRow("errorloglevel") << application << "errorloglevel"
                                   << "list ,0,1";
    // The lower end is -1 and not 0, because -1 is the empty state and 0 is a value that can be
    // stored.
    QTest::newRow("idletimeout") << application << "idletimeout"
                                 << "spin -1..180";
    QTest::newRow("busytimeout") << int(FormKind::Public) << "busytimeout"
                                 << "spin -1..180";
    QTest::newRow("server name") << server << "name"
                                 << "disabled text 259";
    // The upper end is the largest 32-bit int, so the control sets no limit of its own.
    QTest::newRow("maxconnection") << server << "maxconnection"
                                   << "spin -1..2147483647";
    QTest::newRow("numberpublicsessions") << server << "numberpublicsessions"
                                          << "spin -1..2147483647";
    QTest::newRow("maxpublicsessions") << server << "maxpublicsessions"
                                       << "spin -1..2147483647";
    QTest::newRow("serverloglevel") << server << "serverloglevel"
                                    << "list ,0,1";
  }
  void fieldsHaveTheirControlsAndLimits() {
    QFETCH(int, kind);
    QFETCH(QString, key);
    QFETCH(QString, shape);
    // Built without stored values and without being shown, as only the properties of the controls
    // are read. The application form gets an empty name, as for a new environment; the others get
    // a placeholder.
    EnvironmentDialog form(static_cast<FormKind>(kind), kind == int(FormKind::Application) ? "" : "fixed", {},
                           installation_->location(), nullptr, nullptr);
    QWidget* field = form.field(key.toUtf8().constData());
    QVERIFY(field != nullptr);
    // The words are added in a fixed order, which the expected texts must follow: "disabled "
    // comes before "read-only " and "hidden ".
    QString seen = field->isEnabled() ? "" : "disabled ";
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
      if (edit->isReadOnly()) seen += "read-only ";
      if (edit->echoMode() == QLineEdit::Password) seen += "hidden ";
      seen += "text " + QString::number(edit->maxLength());
    } else if (auto* list = qobject_cast<QComboBox*>(field)) {
      QStringList items;
      for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
      seen += "list " + items.join(',');
    } else if (auto* spin = qobject_cast<QSpinBox*>(field)) {
      seen += QString("spin %1..%2").arg(spin->minimum()).arg(spin->maximum());
    }
    QCOMPARE(seen, shape);
  }

  // The list offers only empty, 0, 1 and 2. A stored 3 has to be carried by the form all the same,
  // or saving some other change would lose it.
  void anUnlistedStoredLevelIsKept() {
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {{"acsloglevel", "3"}});
    auto form = dialog(FormKind::Application, "sales", Config::ApplicationKind);
    QCOMPARE(form->values()["acsloglevel"], std::string("3"));
  }

  void cancelAsksOnlyWhenSomethingChanged() {
    auto form = dialog(FormKind::Application, "", Config::ApplicationKind);
    ModalAnswerer answers;
    // No answer is queued yet. If a question did open here, its text would end up in boxTexts()
    // marked as unexpected and the comparison at the end would fail.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QVERIFY(!form->isVisible());  // nothing changed: no question
    // Closing only hid the dialog, so the same object can be shown again for the second half.
    form->show();
    setText(*form, "dbname", "x");
    // No keeps the form open with its change, so the second click on Cancel has to ask again.
    answers.answerBox(QMessageBox::No);
    form->findChild<QPushButton*>("cancel")->click();
    QVERIFY(form->isVisible());
    answers.answerBox(QMessageBox::Yes);
    form->findChild<QPushButton*>("cancel")->click();
    QVERIFY(!form->isVisible());
    QCOMPARE(answers.boxTexts(), QStringList(2, "Do you want to exit without saving your changes?"));
    // Leaving without saving must not create an environment.
    QCOMPARE(EnvironmentCatalog::applicationNames(), std::vector<std::string>());
  }

  void browseFillsTheFieldAndPutsFileSchemeBeforePages() {
    writeFile(installation_->location() + "index.html", "<p>hello</p>");
    auto form = dialog(FormKind::Application, "", Config::ApplicationKind);
    ModalAnswerer answers;
    QStringList seen;
    // Used as a step twice, and both copies write to the same seen through the reference. The
    // title, folder and filters are noted before Enter closes the dialog.
    auto pick = [&seen, this](QWidget* window) {
      auto* files = qobject_cast<QFileDialog*>(window);
      if (files == nullptr) return false;
      seen << files->windowTitle() + " " + files->directory().absolutePath() + "/ " +
                  files->nameFilters().join(";");
      // As the administrator does it: the name typed into the dialog's file name field, then Enter.
      auto* name = files->findChild<QLineEdit*>("fileNameEdit");
      // The field is found by its object name in Qt's own file dialog. If it is not there the step
      // is refused and stays queued, so done() below would report it.
      if (name == nullptr) return false;
      name->setText("index.html");
      QTest::keyClick(name, Qt::Key_Return);
      return true;
    };
    answers.then([](QWidget* window) {
      if (qobject_cast<QFileDialog*>(window) == nullptr) return false;
      saveArtifact(window, "browse-dialog");
      qobject_cast<QFileDialog*>(window)->reject();
      return true;
    });
    // The steps are used in the order of the clicks: the first homepage dialog is rejected, the
    // second picks the file, and the third picks it for dbenvfile.
    answers.then(pick);
    answers.then(pick);
    form->findChild<QPushButton*>("browse_homepage")->click();
    // A rejected dialog leaves the field empty and does not count as a change, so Save stays
    // disabled.
    QCOMPARE(qobject_cast<QLineEdit*>(form->field("homepage"))->text(), QString());
    QVERIFY(!form->saveButton()->isEnabled());
    form->findChild<QPushButton*>("browse_homepage")->click();
    form->findChild<QPushButton*>("browse_dbenvfile")->click();
    QVERIFY(answers.done());
    // canonicalPath() has no slash at its end, so one is added to match the texts that pick()
    // builds.
    QString home = QDir(installation_->location()).canonicalPath() + "/";
    QCOMPARE(seen, QStringList(2, "Morvane:File Location " + home + " All Files (*)"));
    QCOMPARE(qobject_cast<QLineEdit*>(form->field("homepage"))->text(),
             "file://" + installation_->location() + "index.html");
    QCOMPARE(qobject_cast<QLineEdit*>(form->field("dbenvfile"))->text(),
             installation_->location() + "index.html");
    QVERIFY(form->saveButton()->isEnabled());
  }

  // The default form shares the application page, so four kinds of form lead to three pages.
  void helpOpensTheFormsPage_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("page");
    QTest::newRow("application") << int(FormKind::Application) << "application.html";
    QTest::newRow("default") << int(FormKind::Default) << "application.html";
    QTest::newRow("public") << int(FormKind::Public) << "public.html";
    QTest::newRow("server") << int(FormKind::Server) << "server.html";
  }
  void helpOpensTheFormsPage() {
    QFETCH(int, kind);
    QFETCH(QString, page);
    HelpWindow help(MVENVED_HELP_DIR "/index.html");
    EnvironmentDialog form(static_cast<FormKind>(kind), "x", {}, installation_->location(), &help, nullptr);
    form.show();
    form.activateWindow();
    // Shortcuts work only in the active window, so the key must wait until the form is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
    QTRY_VERIFY(help.isVisible());  // a mnemonic clicks its button after a moment, as a click looks
    QCOMPARE(help.source().fileName(), page);
    // A matching source alone would not show that the page has content, so the text is checked
    // too.
    QVERIFY(help.findChild<QTextBrowser*>()->toPlainText().contains("Database name"));
    if (kind == int(FormKind::Server)) saveArtifact(&help, "help-window");
  }

  // The orders hold the object names of the controls. The public and server lists leave out
  // "name", which is disabled there and skipped by Tab; the read-only protocolversion of the
  // application form can still take the focus.
  void tabVisitsEveryControlInOrder_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("application") << int(FormKind::Application)
                                 << QStringList(
                                        {"name",     "protocolversion", "acslog",      "browse_acslog",
                                         "errorlog", "browse_errorlog", "acsloglevel", "errorloglevel",
                                         "dbname",   "idletimeout",     "dbenvfile",   "browse_dbenvfile",
                                         "homepage", "browse_homepage", "logoutpage",  "browse_logoutpage",
                                         "userid",   "passwd",          "save",        "cancel",
                                         "help"});
    QTest::newRow("public") << int(FormKind::Public)
                            << QStringList({"acslog", "browse_acslog", "errorlog", "browse_errorlog",
                                            "acsloglevel", "errorloglevel", "dbname", "busytimeout",
                                            "dbenvfile", "browse_dbenvfile", "userid", "passwd", "save",
                                            "cancel", "help"});
    QTest::newRow("server") << int(FormKind::Server)
                            << QStringList({"maxconnection",
                                            "serverlog",
                                            "browse_serverlog",
                                            "numberpublicsessions",
                                            "maxpublicsessions",
                                            "serverloglevel",
                                            "acslog",
                                            "browse_acslog",
                                            "errorlog",
                                            "browse_errorlog",
                                            "acsloglevel",
                                            "errorloglevel",
                                            "dbname",
                                            "idletimeout",
                                            "dbenvfile",
                                            "browse_dbenvfile",
                                            "homepage",
                                            "browse_homepage",
                                            "logoutpage",
                                            "browse_logoutpage",
                                            "userid",
                                            "passwd",
                                            "save",
                                            "cancel",
                                            "help"});
  }
  void tabVisitsEveryControlInOrder() {
    QFETCH(int, kind);
    QFETCH(QStringList, order);
    // The application kind is used for every form: nothing is stored under these names, so the
    // forms start empty in any case.
    auto form = dialog(static_cast<FormKind>(kind), kind == int(FormKind::Application) ? "" : "fixed",
                       Config::ApplicationKind);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    setText(*form, "dbname", "x");  // Save is reached once there is something to save
    // setText() has moved the focus to dbname, so it is put back on the first control before the
    // walk begins.
    form->findChild<QWidget*>(order.first())->setFocus();
    QStringList visited;
    for (int i = 0; i < order.size(); ++i) {
      QWidget* focus = QApplication::focusWidget();
      // A spin box's own line edit has the focus for it.
      while (focus != nullptr && focus->objectName().isEmpty()) focus = focus->parentWidget();
      // Noted before Tab is pressed, so the first entry is the starting control, and the loop ends
      // after one pass.
      visited << (focus == nullptr ? "<none>" : focus->objectName());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, order);
  }

  // Alt and a letter must move the focus to the field whose label carries that letter. Keys and
  // expected names pair up by position: M reaches maxconnection, R serverlog, and so on to W for
  // passwd. A letter that moved nothing would show as the preceding name repeated.
  void mnemonicsMoveToTheirFields() {
    auto form = dialog(FormKind::Server, "server", Config::ServerKind);
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QStringList reached;
    for (Qt::Key key :
         {Qt::Key_M, Qt::Key_R, Qt::Key_C, Qt::Key_X, Qt::Key_V, Qt::Key_A, Qt::Key_E, Qt::Key_G, Qt::Key_L,
          Qt::Key_D, Qt::Key_I, Qt::Key_F, Qt::Key_P, Qt::Key_O, Qt::Key_U, Qt::Key_W}) {
      QTest::keyClick(form.get(), key, Qt::AltModifier);
      // As in the Tab test, the widget with the focus may be the unnamed line edit inside a spin
      // box, so the search climbs to the first parent with a name.
      QWidget* focus = QApplication::focusWidget();
      while (focus != nullptr && focus->objectName().isEmpty()) focus = focus->parentWidget();
      reached << (focus == nullptr ? "<none>" : focus->objectName());
    }
    QCOMPARE(reached,
             QStringList({"maxconnection", "serverlog", "numberpublicsessions", "maxpublicsessions",
                          "serverloglevel", "acslog", "errorlog", "acsloglevel", "errorloglevel", "dbname",
                          "idletimeout", "dbenvfile", "homepage", "logoutpage", "userid", "passwd"}));
  }
};

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the moc output has to be
// included below, after the class it refers to.
QTEST_MAIN(FormsTest)
#include "Forms_test.moc"
