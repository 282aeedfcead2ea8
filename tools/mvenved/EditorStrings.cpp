// The rows of the editor's string table. The texts the environment importer also shows are its own
// (ImportWindow), so that the two programs can never tell the administrator different things.
#include "tools/mvenved/EditorStrings.h"

#include <QCoreApplication>

#include "tools/envimport/ImportWindow.h"

namespace {

// Pairs a number of EditorString with its source text. The struct is a plain aggregate of an int
// and a pointer, so the whole table can be a compile-time constant: it is ready before main runs,
// needs no application object and owns no memory.
struct Row {
  // The search key. Rows name the enumerators, never the bare numbers, so they stay matched when
  // an enumerator added in the middle of a run shifts those after it: kMenuEdit is 201 only
  // because it follows kMenuEnvironment, which is 200.
  int number;
  // The untranslated text, which is also the key that translators look up within the context.
  // Rewording it therefore detaches it from existing translations until those are updated too. The
  // pointer is not owned; it must refer to text that lasts as long as the program, as string
  // literals do.
  const char* text;
};

// QT_TRANSLATE_NOOP yields its second argument unchanged and only marks it for translation, so
// translating is left to editorString. As the array is constexpr, the ImportWindow texts used here
// must themselves be compile-time constants. Placeholders such as %1 and %2 belong to the contract
// with the callers, who fill them with arg: kAboutCopyright takes the years first and the vendor
// second, so a changed text must keep the meaning of each number. In menu, button and label texts
// an ampersand marks the next letter as the shortcut, so "Exi&t" shows as Exit with t as its key.
constexpr Row kRows[] = {
    {kTitle, QT_TRANSLATE_NOOP("EditorStrings", ImportWindow::Caption)},
    {kReady, QT_TRANSLATE_NOOP("EditorStrings", "Ready")},
    {kNotInstalled, QT_TRANSLATE_NOOP("EditorStrings", "Morvane has not been installed")},
    {kNameRequired, QT_TRANSLATE_NOOP("EditorStrings", "Environment Name Required")},
    {kDbnameMissing, QT_TRANSLATE_NOOP("EditorStrings", "dbname not specified")},
    {kDbenvfileMissing, QT_TRANSLATE_NOOP("EditorStrings", "dbenvfile not specified")},
    {kUseridMissing, QT_TRANSLATE_NOOP("EditorStrings", "userid not specified")},
    {kPasswdMissing, QT_TRANSLATE_NOOP("EditorStrings", "No passwd specified")},
    {kHomepageMissing, QT_TRANSLATE_NOOP("EditorStrings", "No homePage specified")},
    {kNoStatusBar, QT_TRANSLATE_NOOP("EditorStrings", "Unable to create status bar")},
    {kReplaceEnvironment, QT_TRANSLATE_NOOP("EditorStrings", ImportWindow::ReplaceEnvironmentText)},
    {kSaveChanges, QT_TRANSLATE_NOOP("EditorStrings", "Do you want to save changes to environment ?")},
    {kDeleteFile, QT_TRANSLATE_NOOP("EditorStrings", "Do you wish to delete this file?")},
    {kEnvironmentSaved, QT_TRANSLATE_NOOP("EditorStrings", "Environment Saved")},
    {kNameTruncated, QT_TRANSLATE_NOOP("EditorStrings",
                                       "The environment name supplied exceeds the maximum length allowed.\n"
                                       "The environment name will be truncated.")},
    {kAllFiles, QT_TRANSLATE_NOOP("EditorStrings", "All Files")},
    {kEnvironmentFiles, QT_TRANSLATE_NOOP("EditorStrings", "Environment Files")},
    {kFileLocation, QT_TRANSLATE_NOOP("EditorStrings", "Morvane:File Location")},
    {kDeleteItem, QT_TRANSLATE_NOOP("EditorStrings", "Are you sure you want to delete this item?")},
    {kSaving, QT_TRANSLATE_NOOP("EditorStrings", "Saving Environment...")},
    {kCannotOpenFile, QT_TRANSLATE_NOOP("EditorStrings", ImportWindow::CannotOpenFileText)},
    {kMandatoryMissing, QT_TRANSLATE_NOOP("EditorStrings", ImportWindow::MandatoryMissingText)},
    {kNoEnvironmentName, QT_TRANSLATE_NOOP("EditorStrings", "No Environment name specified")},
    {kNoRegistryKey, QT_TRANSLATE_NOOP("EditorStrings", "No Registry key specified")},
    {kSaveToRegistry, QT_TRANSLATE_NOOP("EditorStrings", "Do you want to save this file to the registry?")},
    {kNoPublicEntry, QT_TRANSLATE_NOOP("EditorStrings", "No Public Entry")},
    {kReplaceFile, QT_TRANSLATE_NOOP("EditorStrings", "Do you wish to replace the existing file?")},
    {kExitQuestion, QT_TRANSLATE_NOOP("EditorStrings", "Do you wish to exit?")},
    {kNameIsPublic, QT_TRANSLATE_NOOP("EditorStrings", "Application environment name cannot be \"Public\"")},
    {kFileWithSpaces, QT_TRANSLATE_NOOP("EditorStrings", "Specified file name with spaces does not exist.")},
    {kInvalidLines, QT_TRANSLATE_NOOP("EditorStrings", ImportWindow::InvalidLinesText)},
    {kImportValidLines, QT_TRANSLATE_NOOP("EditorStrings", ImportWindow::ImportValidLinesText)},
    {kTreeRoot, QT_TRANSLATE_NOOP("EditorStrings", "Morvane Environments")},
    {kNameIsDefault,
     QT_TRANSLATE_NOOP("EditorStrings", "Application environment name cannot be \"default\"")},
    {kNameMissing, QT_TRANSLATE_NOOP("EditorStrings", "You must type an Environment name.")},
    {kExitWithoutSaving,
     QT_TRANSLATE_NOOP("EditorStrings", "Do you want to exit without saving your changes?")},
    {kNameHasBlank, QT_TRANSLATE_NOOP("EditorStrings", "Cannot have spaces in Environment name.")},
    {kNameHasIllegalCharacters, QT_TRANSLATE_NOOP("EditorStrings", ImportWindow::IllegalNameText)},

    {kMenuEnvironment, QT_TRANSLATE_NOOP("EditorStrings", "&Environment")},
    {kMenuEdit, QT_TRANSLATE_NOOP("EditorStrings", "E&dit")},
    {kMenuView, QT_TRANSLATE_NOOP("EditorStrings", "&View")},
    {kMenuHelp, QT_TRANSLATE_NOOP("EditorStrings", "&Help")},
    {kCommandOpen, QT_TRANSLATE_NOOP("EditorStrings", "&Open")},
    {kCommandImport, QT_TRANSLATE_NOOP("EditorStrings", "&Import...")},
    {kCommandExport, QT_TRANSLATE_NOOP("EditorStrings", "E&xport...")},
    {kCommandExit, QT_TRANSLATE_NOOP("EditorStrings", "Exi&t")},
    {kCommandNew, QT_TRANSLATE_NOOP("EditorStrings", "&New")},
    {kCommandDelete, QT_TRANSLATE_NOOP("EditorStrings", "&Delete")},
    {kCommandRename, QT_TRANSLATE_NOOP("EditorStrings", "&Rename")},
    {kCommandRefresh, QT_TRANSLATE_NOOP("EditorStrings", "&Refresh")},
    {kCommandHelp, QT_TRANSLATE_NOOP("EditorStrings", "&Help")},
    {kCommandVersion, QT_TRANSLATE_NOOP("EditorStrings", "&Version")},
    {kContextMenu, QT_TRANSLATE_NOOP("EditorStrings", "Control Menu")},

    {kApplicationEditor, QT_TRANSLATE_NOOP("EditorStrings", "Application Environment Editor")},
    {kPublicEditor, QT_TRANSLATE_NOOP("EditorStrings", "Public Environment Editor")},
    {kServerEditor, QT_TRANSLATE_NOOP("EditorStrings", "Server Environment Editor")},
    {kImportToRegistry, QT_TRANSLATE_NOOP("EditorStrings", "Import To Registry")},
    {kImportServer, QT_TRANSLATE_NOOP("EditorStrings", "Import Server Environment")},
    {kImportPublic, QT_TRANSLATE_NOOP("EditorStrings", "Import Public Environment")},
    {kImportApplication, QT_TRANSLATE_NOOP("EditorStrings", "Import Application Environment")},
    {kButtonSave, QT_TRANSLATE_NOOP("EditorStrings", "&Save")},
    {kButtonCancel, QT_TRANSLATE_NOOP("EditorStrings", "Cancel")},
    {kButtonHelp, QT_TRANSLATE_NOOP("EditorStrings", "&Help")},
    {kButtonImport, QT_TRANSLATE_NOOP("EditorStrings", "&Import")},
    {kButtonBrowse, QT_TRANSLATE_NOOP("EditorStrings", "Browse...")},
    {kButtonClose, QT_TRANSLATE_NOOP("EditorStrings", "Close")},
    {kAboutCaption, QT_TRANSLATE_NOOP("EditorStrings", "About Morvane Environment Editor")},
    {kAboutVersion, QT_TRANSLATE_NOOP("EditorStrings", "%1 Version %2")},
    {kAboutCopyright, QT_TRANSLATE_NOOP("EditorStrings", "Copyright (C) %1 %2")},
    {kHelpCaption, QT_TRANSLATE_NOOP("EditorStrings", "Morvane Environment Editor Help")},
    {kHelpMissing, QT_TRANSLATE_NOOP("EditorStrings", "The help file %1 cannot be read.")},
    {kCannotWriteFile, QT_TRANSLATE_NOOP("EditorStrings", "Cannot write the file %1: %2")},
    {kCannotChangeRegistry, QT_TRANSLATE_NOOP("EditorStrings", "Cannot change the registry key %1: %2")},
    {kNewEnvironmentLabel, QT_TRANSLATE_NOOP("EditorStrings", "Type the new environment's name")},
    {kUsage,
     QT_TRANSLATE_NOOP("EditorStrings",
                       "Usage: mvenved [-platform NAME] [-display DISPLAY]\n"
                       "Opens the environment editor: a window onto the environments of the registry\n"
                       "($MORVANE_REGISTRY, else /var/lib/morvane/registry). It needs a display: $DISPLAY,\n"
                       "or a Qt platform given with -platform. One editor runs per user and registry; a\n"
                       "second start brings the first to the front.\n")},

    {kLabelName, QT_TRANSLATE_NOOP("EditorStrings", "Environment &name:")},
    {kLabelFileName, QT_TRANSLATE_NOOP("EditorStrings", "&File name:")},
    {kLabelHomepage, QT_TRANSLATE_NOOP("EditorStrings", "Home &page:")},
    {kLabelLogoutpage, QT_TRANSLATE_NOOP("EditorStrings", "Log&out page:")},
    {kLabelDbname, QT_TRANSLATE_NOOP("EditorStrings", "&Database name:")},
    {kLabelDbenvfile, QT_TRANSLATE_NOOP("EditorStrings", "Database environment &file:")},
    {kLabelAcslog, QT_TRANSLATE_NOOP("EditorStrings", "&Access log:")},
    {kLabelIdletimeout, QT_TRANSLATE_NOOP("EditorStrings", "&Idle timeout (minutes):")},
    {kLabelBusytimeout, QT_TRANSLATE_NOOP("EditorStrings", "&Busy timeout (minutes):")},
    {kLabelUserid, QT_TRANSLATE_NOOP("EditorStrings", "&User id:")},
    {kLabelPasswd, QT_TRANSLATE_NOOP("EditorStrings", "Pass&word:")},
    {kLabelProtocolversion, QT_TRANSLATE_NOOP("EditorStrings", "Protocol &version:")},
    {kLabelAcsloglevel, QT_TRANSLATE_NOOP("EditorStrings", "Access lo&g level:")},
    {kLabelErrorlog, QT_TRANSLATE_NOOP("EditorStrings", "&Error log:")},
    {kLabelErrorloglevel, QT_TRANSLATE_NOOP("EditorStrings", "Error log leve&l:")},
    {kLabelMaxconnection, QT_TRANSLATE_NOOP("EditorStrings", "&Maximum connections:")},
    {kLabelServerlog, QT_TRANSLATE_NOOP("EditorStrings", "Se&rver log:")},
    {kLabelNumberpublicsessions, QT_TRANSLATE_NOOP("EditorStrings", "Publi&c sessions:")},
    {kLabelMaxpublicsessions, QT_TRANSLATE_NOOP("EditorStrings", "Ma&x. public sessions:")},
    {kLabelServerloglevel, QT_TRANSLATE_NOOP("EditorStrings", "Server log le&vel:")},
};

}  // namespace

// Finds the row by number and translates its text at the moment of the call. Nothing is cached, so
// a translator installed later affects later calls, but strings already handed out, such as the
// text of an existing label, keep their old language until they are fetched again. The parameter
// is a plain int, so the compiler accepts numbers outside the enumeration; these end in the
// fallback at the bottom. Placeholders come back unfilled, and the caller supplies their values.
QString editorString(int number) {
  // A linear search from the top, so the order of the rows has no effect on the result and gaps in
  // the numbering, such as the one between 214 and 220, cost nothing. If two rows carried the same
  // number, the upper one would win and the lower would never be shown.
  for (const Row& row : kRows) {
    // The context must be spelled exactly as in the table's macros, or no translation is found.
    // Where none is found, translate returns the source text, so the editor still works in English
    // without a translation file. Only context and text take part in the lookup, not the number:
    // kMenuHelp, kCommandHelp and kButtonHelp all hold "&Help" and so always share one
    // translation.
    if (row.number == number) return QCoreApplication::translate("EditorStrings", row.text);
  }
  // Reached only when no row matches. For example, 215 lies in the gap after kContextMenu (214),
  // so editorString(215) gives "#215". The result is neither translated nor empty, and it holds no
  // placeholder, so a caller that goes on to call arg on it gets the text back without its values.
  return QStringLiteral("#%1").arg(number);
}
