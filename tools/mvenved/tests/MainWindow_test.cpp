// The main window against a registry of the test's own: the tree and its images after a refresh, the
// command table on the menus and the context menu, the name checks of New and Rename, Rename keeping every
// value, Delete, and the keyboard.
#include "tools/mvenved/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "lib/Config.h"
#include "lib/RegistryKey.h"
#include "tools/mvenved/EditorStrings.h"
#include "tools/mvenved/EnvironmentDialog.h"
#include "tools/mvenved/EnvironmentTree.h"
#include "tools/mvenved/TreeIcons.h"
#include "tools/mvenved/tests/EditorTestSupport.h"

namespace {

// QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and their pixels
// compared. Two icons made separately from the same picture therefore count as equal.
bool sameImage(const QIcon& a, const QIcon& b) {
  return a.pixmap(16, 16).toImage() == b.pixmap(16, 16).toImage();
}

// The labels below item, depth first, indented by depth; an item that is closed, or whose kind names
// another level than its depth, says so.
QStringList outline(QTreeWidgetItem* item, int level = 0) {
  // The level that belongs to the item's kind is checked against the real depth, so an item hung
  // in the right place with the wrong kind still shows up in the text.
  int carried = itemLevel(EnvironmentTree::kindOf(item));
  // An expanded "sales" at depth 2 gives four blanks and its name; a closed "public" at depth 1
  // would give "  public (closed)". Items without children are marked in the same way, so the
  // expected lists also demand that leaves are set to expanded.
  QStringList lines{QString(level * 2, ' ') + item->text(0) + (item->isExpanded() ? "" : " (closed)") +
                    (carried == level ? QString() : QString(" (level %1)").arg(carried))};
  // Children are taken in tree order, which makes comparing two outlines a check of the sorting
  // too.
  for (int i = 0; i < item->childCount(); ++i) lines << outline(item->child(i), level + 1);
  return lines;
}

}  // namespace

// The tests prepare the registry directly, rebuild the tree so that the window sees the change,
// select an item and run a command through its method, its action or a key. They then compare
// three things that must agree: the registry, the tree and the texts of the boxes shown. Answers
// to boxes are queued beforehand, because a modal box holds up the code that opened it.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Made anew for each test function and data row, so the window and its registry start fresh each
  // time.
  std::unique_ptr<WindowFixture> fixture_;

  MainWindow& window() { return fixture_->window(); }
  void select(ItemKind kind, const QString& name = QString()) { fixture_->select(kind, name); }
  // Types label into the editor of the item being edited and ends the edit with key.
  void typeLabel(const QString& label, Qt::Key key = Qt::Key_Return) {
    // Qt places the editor of an item as a child of the view's viewport, not of the tree itself.
    // New or Rename must have started the edit before this is called.
    auto* editor = window().tree()->viewport()->findChild<QLineEdit*>();
    // A failing check in a helper returns from the helper alone. The failure is recorded, but the
    // calling test carries on with its next line.
    QVERIFY2(editor != nullptr, "no label is being edited");
    // A desktop gives the activation back to the window once a message box has gone; the offscreen
    // platform does not.
    window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window()));
    QCOMPARE(QApplication::focusWidget(), editor);
    // The text is set in one go instead of typed, because a typed tab would end the edit, and the
    // names with a tab inside could not be tried.
    editor->setText(label);
    QTest::keyClick(editor, key);
    QTest::qWait(50);  // the label is read once the editor is gone
  }

 private slots:
  void init() { fixture_ = std::make_unique<WindowFixture>(); }
  void cleanup() { fixture_.reset(); }

  void windowHasItsTitleSizeAndStatus() {
    QCOMPARE(window().windowTitle(), QString("Morvane Environment Editor"));
    QCOMPARE(window().size(), QSize(700, 600));
    // The text is read as a property, so the test depends on the object name "ready" and not on
    // the class of the widget.
    QCOMPARE(window().findChild<QWidget*>("ready")->property("text").toString(), QString("Ready"));
    QCOMPARE(window().centralWidget(), window().tree());
    QStringList menus;
    for (QAction* menu : window().menuBar()->actions()) {
      QStringList items;
      // The ampersands are kept and separators become "-", so a row such as "&View: &Refresh"
      // fixes the order, the wording and the mnemonics at once.
      for (QAction* item : menu->menu()->actions()) items << (item->isSeparator() ? "-" : item->text());
      menus << menu->text() + ": " + items.join(", ");
    }
    QCOMPARE(menus,
             QStringList({"&Environment: &Open, &Import..., E&xport..., -, Exi&t",
                          "E&dit: &New, &Delete, &Rename", "&View: &Refresh", "&Help: &Help, &Version"}));
    // Each action carries its command number as data. The two numbers are spelt out here so that
    // renumbering the commands does not go unnoticed.
    QCOMPARE(window().action(kOpen)->data().toInt(), 40047);
    QCOMPARE(window().action(kRename)->data().toInt(), 40084);
  }

  void treeIsBuiltFromTheRegistryWithTheStandardEnvironments() {
    // The installation starts without this key; the first use of the window in the next line
    // builds the tree and creates the three standard environments on the way.
    QVERIFY(!RegistryKey(environmentKey(Config::ServerKind, "server").c_str()).exists());
    window();
    for (int kind : {Config::ServerKind, Config::PublicKind, Config::DefaultKind}) {
      // The kind constant itself is the index, so the names have to stand at the positions of
      // their constants: server at 1, public at 2 and default at 4.
      const char* names[] = {"", "server", "public", "", "default"};
      QVERIFY2(RegistryKey(environmentKey(kind, names[kind]).c_str()).exists(), names[kind]);
    }
    QTreeWidgetItem* root = window().tree()->topLevelItem(0);
    QCOMPARE(outline(root),
             QStringList({"Morvane Environments", "  server", "  public", "  default", "  application"}));
    QVERIFY(sameImage(root->icon(0), shutIcon()));
    QVERIFY(sameImage(window().findItem(ItemKind::Server)->icon(0), existIcon()));
    // The folder of the applications has a key-less image as long as it has no children, and
    // changes to the other one below once two environments are there.
    QVERIFY(sameImage(window().findItem(ItemKind::Applications)->icon(0), noExistIcon()));

    // Written as sales, then Alpha, but expected as Alpha, then sales: the tree does not follow
    // the order of creation.
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {{"dbname", "sales"}});
    TestInstallation::writeEnvironment(applicationKey("Alpha").c_str(), {{"dbname", "alpha"}});
    window().rebuildTree();
    // The root is fetched again because a rebuild may replace the items, and the pointer taken
    // before it must not be used any more.
    QCOMPARE(outline(root = window().tree()->topLevelItem(0)),
             QStringList({"Morvane Environments", "  server", "  public", "  default", "  application",
                          "    Alpha", "    sales"}));
    QVERIFY(sameImage(window().findItem(ItemKind::Applications)->icon(0), existIcon()));
    QVERIFY(sameImage(window().findItem(ItemKind::Application, "sales")->icon(0), existIcon()));
    saveArtifact(&window(), "main-window");
  }

  void publicDeletedAndRefreshedComesBackEmpty() {
    TestInstallation::writeEnvironment(environmentKey(Config::PublicKind, "public").c_str(),
                                       {{"dbname", "gallery"}, {"userid", "visitor"}});
    select(ItemKind::Public);
    ModalAnswerer answers;
    answers.answerBox(QMessageBox::No);
    // Delete is not offered on the menu for the public environment, as the table of commands
    // further down shows, so the method is called directly.
    window().deleteSelected();
    QCOMPARE(TestInstallation::valuesOf(environmentKey(Config::PublicKind, "public").c_str()).size(), 2);
    answers.answerBox(QMessageBox::Yes);
    window().deleteSelected();
    QCOMPARE(answers.boxTexts(), QStringList(2, "Are you sure you want to delete this item?"));
    // Deleting removes the key with its two values. The rebuild finds a standard environment gone
    // and creates it again, this time without values.
    window().rebuildTree();
    QVERIFY(window().findItem(ItemKind::Public) != nullptr);
    QVERIFY(RegistryKey(environmentKey(Config::PublicKind, "public").c_str()).exists());
    QCOMPARE(TestInstallation::valuesOf(environmentKey(Config::PublicKind, "public").c_str()), QStringList());

    // The server environment and the folder of the applications are never deleted.
    select(ItemKind::Server);
    // No answer is queued for this call, and the count of unexpected windows must still be 0
    // afterwards: the command returns without even asking.
    window().deleteSelected();
    QVERIFY(answers.done());
    QCOMPARE(answers.unexpected(), 0);
    QVERIFY(RegistryKey(environmentKey(Config::ServerKind, "server").c_str()).exists());
  }

  void deletingAnApplicationEnvironment() {
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {{"dbname", "sales"}});
    window().rebuildTree();
    select(ItemKind::Application, "sales");
    ModalAnswerer answers;
    answers.answerBox(QMessageBox::Yes);
    // The key goes to the tree, where the focus is in normal use, so the shortcut is tested along
    // with the command.
    QTest::keyClick(window().tree(), Qt::Key_Delete);
    QVERIFY(answers.done());
    QVERIFY(!RegistryKey(applicationKey("sales").c_str()).exists());
    // The test does not rebuild the tree after the deletion; the command has to bring it up to
    // date by itself, the folder's image included.
    QVERIFY(window().findItem(ItemKind::Application, "sales") == nullptr);
    QVERIFY(sameImage(window().findItem(ItemKind::Applications)->icon(0), noExistIcon()));
  }

  void commandsFollowTheSelectedItem_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("offered");  // N O R D I X for New, Open, Rename, Delete, Import, Export
    QTest::addColumn<bool>("contextMenu");
    // A dash is a disabled command at that letter's position. "-O--IX" allows Open, Import and
    // Export, while "N---I-" on the folder allows New and Import. The root allows nothing and has
    // no context menu.
    QTest::newRow("root") << int(ItemKind::Root) << "------" << false;
    QTest::newRow("server") << int(ItemKind::Server) << "-O--IX" << true;
    QTest::newRow("public") << int(ItemKind::Public) << "-O--IX" << true;
    QTest::newRow("default") << int(ItemKind::Default) << "-O--IX" << true;
    QTest::newRow("application") << int(ItemKind::Applications) << "N---I-" << true;
    QTest::newRow("an application environment") << int(ItemKind::Application) << "-ORDIX" << true;
  }
  void commandsFollowTheSelectedItem() {
    QFETCH(int, kind);
    QFETCH(QString, offered);
    QFETCH(bool, contextMenu);
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {{"dbname", "sales"}});
    window().rebuildTree();
    select(static_cast<ItemKind>(kind), "sales");
    // The order must match the letters of "NORDIX", because both are read with the same index:
    // commands[3] is kDelete and gives D when enabled.
    const Command commands[] = {kNew, kOpen, kRename, kDelete, kImport, kExport};
    auto shown = [&] {
      QString letters;
      for (int i = 0; i < 6; ++i)
        letters += window().action(commands[i])->isEnabled() ? QString("NORDIX")[i] : '-';
      return letters;
    };
    QCOMPARE(shown(), offered);
    // The menu bar's menus and the context menu show the same state.
    window().menuBar()->actions().at(1)->menu()->popup(QPoint(0, 0));
    QCOMPARE(shown(), offered);
    // popup() returns at once and leaves the menu open. It has to be closed here, or the timer
    // below would find this menu in place of the context menu.
    QApplication::activePopupWidget()->close();

    QTreeWidgetItem* item = window().tree()->currentItem();
    QPoint where = window().tree()->visualItemRect(item).center();
    // The item and its position are noted first and the selection is then moved away, so for the
    // kinds other than server the right click itself has to bring it back.
    window().tree()->setCurrentItem(window().findItem(ItemKind::Server));  // a right click selects first
    bool menuShown = false;
    // Set before the click, since a context menu can hold up sendEvent until it closes; the timer
    // then fires in the menu's own event loop. For the root no menu opens, and it fires during the
    // wait below with menuShown still false. That wait, 150 against 100 milliseconds, also keeps
    // the captured variables alive until it has fired.
    QTimer::singleShot(100, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        menuShown = true;
        QStringList items;
        for (QAction* action : menu->actions()) items << action->text();
        // The same six items are expected for each kind that has a menu. What varies is which of
        // them are enabled.
        QCOMPARE(items, QStringList({"&New", "&Open", "&Rename", "&Delete", "&Import...", "E&xport..."}));
        if (kind == int(ItemKind::Application)) saveArtifact(menu, "context-menu");
        menu->close();
      }
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, where, window().tree()->viewport()->mapToGlobal(where));
    QApplication::sendEvent(window().tree()->viewport(), &click);
    QTest::qWait(150);
    QCOMPARE(window().tree()->currentItem(), item);
    QCOMPARE(menuShown, contextMenu);
    QCOMPARE(shown(), offered);
  }

  void newRefusesBadNamesAndCreatesGoodOnes_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << ""
                           << "You must type an Environment name.";
    QTest::newRow("blank") << "sales shop"
                           << "Cannot have spaces in Environment name.";
    QTest::newRow("tab") << "sales\tshop"
                         << "Cannot have spaces in Environment name.";
    QTest::newRow("slash") << "sales/shop"
                           << "Specified environment name contains illegal characters.";
    QTest::newRow("backslash") << "sales\\shop"
                               << "Specified environment name contains illegal characters.";
  }
  void newRefusesBadNamesAndCreatesGoodOnes() {
    QFETCH(QString, label);
    QFETCH(QString, message);
    select(ItemKind::Applications);
    ModalAnswerer answers;
    // Queued before the edit begins, because the refusal appears while typeLabel is still waiting.
    answers.answerBox(QMessageBox::Ok);
    window().action(kNew)->trigger();
    typeLabel(label);
    QCOMPARE(answers.boxTexts(), QStringList(message));
    QCOMPARE(EnvironmentCatalog::applicationNames(), std::vector<std::string>());
    // A refused name must leave no key behind and no half-made item under the folder either.
    QCOMPARE(window().findItem(ItemKind::Applications)->childCount(), 0);

    // The same window must take a good name after the refusal, create the key and leave the new
    // item selected.
    window().action(kNew)->trigger();
    typeLabel("shop");
    QCOMPARE(EnvironmentCatalog::applicationNames(), std::vector<std::string>{"shop"});
    QCOMPARE(window().tree()->currentItem(), window().findItem(ItemKind::Application, "shop"));
    QCOMPARE(answers.unexpected(), 0);
  }

  void newOnAnExistingNameAsksBeforeEmptyingIt() {
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {{"dbname", "sales"}});
    window().rebuildTree();
    select(ItemKind::Applications);
    ModalAnswerer answers;
    answers.answerBox(QMessageBox::No);
    window().newEnvironment();
    // The spelling differs only in case and still brings the replace question, so names are
    // compared without regard to case.
    typeLabel("SALES");
    QCOMPARE(TestInstallation::valuesOf(applicationKey("sales").c_str()), QStringList("dbname=sales"));
    answers.answerBox(QMessageBox::Yes);
    window().newEnvironment();
    typeLabel("sales");
    QCOMPARE(answers.boxTexts(), QStringList(2, "Do you want to replace the existing environment ?"));
    QVERIFY(RegistryKey(applicationKey("sales").c_str()).exists());
    // Yes empties the environment instead of removing it: the key is there, and dbname is gone.
    QCOMPARE(TestInstallation::valuesOf(applicationKey("sales").c_str()), QStringList());

    // Escape gives up without a word.
    window().newEnvironment();
    typeLabel("other", Qt::Key_Escape);
    QCOMPARE(EnvironmentCatalog::applicationNames(), std::vector<std::string>{"sales"});
    QCOMPARE(answers.boxTexts().size(), 2);
  }

  void renameKeepsEveryValueInItsOrder() {
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {});
    RegistryKey sales(applicationKey("sales").c_str());
    for (const char* value : {"dbname=sales", "debuglog=/var/log/sales-debug.log", "colour=blue",
                              "homepage=file:///srv/index.html"}) {
      // This works because none of the values contains a second "=": "colour=blue" gives exactly
      // the name "colour" and the value "blue". A longer split would lose its tail.
      QStringList parts = QString(value).split('=');
      sales.setValue(parts[0].toUtf8(), parts[1].toUtf8());
    }
    window().rebuildTree();
    select(ItemKind::Application, "sales");
    QTest::keyClick(window().tree(), Qt::Key_F2);
    typeLabel("shop");
    // The old key must be gone once the new one exists: a rename is a move, not a copy. The order
    // of the values, which is not alphabetical, has to survive it.
    QVERIFY(!sales.exists());
    QCOMPARE(TestInstallation::valuesOf(applicationKey("shop").c_str()),
             QStringList({"dbname=sales", "debuglog=/var/log/sales-debug.log", "colour=blue",
                          "homepage=file:///srv/index.html"}));
    QCOMPARE(window().tree()->currentItem()->text(0), QString("shop"));

    // The new name is checked as for New, and an existing one is replaced only on Yes.
    TestInstallation::writeEnvironment(applicationKey("other").c_str(), {{"dbname", "other"}});
    window().rebuildTree();
    ModalAnswerer answers;
    // One answer for each of the three attempts below, in their order: Ok to the name with a
    // blank, No to replacing other, Yes to replacing it.
    answers.answerBox(QMessageBox::Ok);
    answers.answerBox(QMessageBox::No);
    answers.answerBox(QMessageBox::Yes);
    select(ItemKind::Application, "shop");
    window().renameSelected();
    typeLabel("a shop");
    // Selected afresh for each attempt, so that nothing depends on what a given-up edit leaves
    // selected.
    select(ItemKind::Application, "shop");
    window().renameSelected();
    typeLabel("other");
    QCOMPARE(TestInstallation::valuesOf(applicationKey("other").c_str()), QStringList("dbname=other"));
    select(ItemKind::Application, "shop");
    window().renameSelected();
    typeLabel("other");
    QCOMPARE(answers.boxTexts(), QStringList({"Cannot have spaces in Environment name.",
                                              "Do you want to replace the existing environment ?",
                                              "Do you want to replace the existing environment ?"}));
    QCOMPARE(EnvironmentCatalog::applicationNames(), std::vector<std::string>{"other"});
    // The value is "sales" and no longer "other": the renamed environment has taken the place of
    // the existing one.
    QCOMPARE(TestInstallation::valuesOf(applicationKey("other").c_str()).first(), QString("dbname=sales"));
  }

  void openRunsOnEnterAndDoubleClick() {
    TestInstallation::writeEnvironment(applicationKey("sales").c_str(), {{"dbname", "sales"}});
    window().rebuildTree();
    QStringList opened;
    ModalAnswerer answers;
    // The step is copied three times into the queue, but each copy holds a reference to the same
    // list, so the titles collect there in the order of opening. Rejecting the dialog ends it
    // without saving.
    auto note = [&opened](QWidget* window) {
      auto* dialog = qobject_cast<EnvironmentDialog*>(window);
      if (dialog == nullptr) return false;
      opened << dialog->windowTitle() + ": " + dialog->values()["name"].c_str();
      dialog->reject();
      return true;
    };
    answers.then(note);
    answers.then(note);
    answers.then(note);
    select(ItemKind::Server);
    // Return is tried here and the keypad's Enter further down; Qt gives them different key codes,
    // so both have to be handled.
    QTest::keyClick(window().tree(), Qt::Key_Return);
    QTreeWidgetItem* sales = window().findItem(ItemKind::Application, "sales");
    // visualItemRect gives viewport coordinates, so the clicks go to the viewport and not to the
    // tree. The single click moves the selection from server to sales before the double click
    // opens it.
    QTest::mouseClick(window().tree()->viewport(), Qt::LeftButton, {},
                      window().tree()->visualItemRect(sales).center());
    QTest::mouseDClick(window().tree()->viewport(), Qt::LeftButton, {},
                       window().tree()->visualItemRect(sales).center());
    // The folder of the applications opens an empty application form.
    select(ItemKind::Applications);
    QTest::keyClick(window().tree(), Qt::Key_Enter);
    QCOMPARE(opened,
             QStringList({"Server Environment Editor: server", "Application Environment Editor: sales",
                          "Application Environment Editor: "}));
    QVERIFY(answers.done());
  }

  void menusOpenWithTheirMnemonics() {
    ModalAnswerer answers;
    QStringList titles;
    for (Qt::Key key : {Qt::Key_E, Qt::Key_D, Qt::Key_V, Qt::Key_H}) {
      QTest::keyClick(&window(), key, Qt::AltModifier);
      QTest::qWait(50);
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      QVERIFY2(menu != nullptr, qPrintable(QString("no menu for Alt+%1").arg(QChar(key))));
      titles << menu->title();
      if (key == Qt::Key_E) saveArtifact(menu, "menu-environment");
      // Closed before the next round, so that the next Alt key reaches the window and not an open
      // menu.
      menu->close();
    }
    QCOMPARE(titles, QStringList({"&Environment", "E&dit", "&View", "&Help"}));
    // Alt+V, then R: Refresh from the keyboard alone brings back a key deleted behind the editor's back.
    RegistryKey(environmentKey(Config::DefaultKind, "default").c_str()).remove();
    QTest::keyClick(&window(), Qt::Key_V, Qt::AltModifier);
    QTest::qWait(50);
    // The letter goes to the open menu itself and without Alt, as a menu that is already open
    // expects it.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_R);
    QTest::qWait(50);
    QVERIFY(RegistryKey(environmentKey(Config::DefaultKind, "default").c_str()).exists());
  }
};

// Supplies the main function with a QApplication, which the widgets need before they can be
// created.
QTEST_MAIN(MainWindowTest)
#include "MainWindow_test.moc"
