// The environment editor's string table: every text the program shows, each under its number. Numbers up to
// 188 are the message texts the editor has always had; those from 200 on are the texts of its menus, dialogs
// and help. All are marked for translation in the context "EditorStrings".
#ifndef MORVANE_TOOLS_MVENVED_EDITORSTRINGS_H_
#define MORVANE_TOOLS_MVENVED_EDITORSTRINGS_H_

#include <QString>

enum EditorString : int {
  kTitle = 5,  // also the caption of every message box
  kReady = 21,
  kNotInstalled = 46,
  kNameRequired = 101,
  kDbnameMissing = 102,
  kDbenvfileMissing = 103,
  kUseridMissing = 104,
  kPasswdMissing = 105,
  kHomepageMissing = 106,
  kNoStatusBar = 111,
  kReplaceEnvironment = 112,
  kSaveChanges = 113,
  kDeleteFile = 120,
  kEnvironmentSaved = 121,
  kNameTruncated = 123,
  kAllFiles = 135,
  kEnvironmentFiles = 163,
  kFileLocation = 164,
  kDeleteItem = 165,
  kSaving = 166,
  kCannotOpenFile = 167,
  kMandatoryMissing = 168,
  kNoEnvironmentName = 169,
  kNoRegistryKey = 170,
  kSaveToRegistry = 171,
  kNoPublicEntry = 172,
  kReplaceFile = 173,
  kExitQuestion = 174,
  kNameIsPublic = 175,
  kFileWithSpaces = 180,
  kInvalidLines = 181,
  kImportValidLines = 182,
  kTreeRoot = 183,
  kNameIsDefault = 184,
  kNameMissing = 185,
  kExitWithoutSaving = 186,
  kNameHasBlank = 187,
  kNameHasIllegalCharacters = 188,

  // Menus and their commands.
  kMenuEnvironment = 200,
  kMenuEdit,
  kMenuView,
  kMenuHelp,
  kCommandOpen,
  kCommandImport,
  kCommandExport,
  kCommandExit,
  kCommandNew,
  kCommandDelete,
  kCommandRename,
  kCommandRefresh,
  kCommandHelp,
  kCommandVersion,
  kContextMenu,

  // Dialogs, their buttons, and the help window.
  kApplicationEditor = 220,
  kPublicEditor,
  kServerEditor,
  kImportToRegistry,
  kImportServer,
  kImportPublic,
  kImportApplication,
  kButtonSave,
  kButtonCancel,
  kButtonHelp,
  kButtonImport,
  kButtonBrowse,
  kButtonClose,
  kAboutCaption,
  kAboutVersion,
  kAboutCopyright,
  kHelpCaption,
  kHelpMissing,
  kCannotWriteFile,
  kCannotChangeRegistry,
  kNewEnvironmentLabel,
  kUsage,

  // Field labels, one per setting the forms show.
  kLabelName = 300,
  kLabelFileName,
  kLabelHomepage,
  kLabelLogoutpage,
  kLabelDbname,
  kLabelDbenvfile,
  kLabelAcslog,
  kLabelIdletimeout,
  kLabelBusytimeout,
  kLabelUserid,
  kLabelPasswd,
  kLabelProtocolversion,
  kLabelAcsloglevel,
  kLabelErrorlog,
  kLabelErrorloglevel,
  kLabelMaxconnection,
  kLabelServerlog,
  kLabelNumberpublicsessions,
  kLabelMaxpublicsessions,
  kLabelServerloglevel,
};

// The text of number, translated; every number above has one (a number without a text gives "#" and the
// number, so that a missing row shows instead of vanishing).
QString editorString(int number);

#endif  // MORVANE_TOOLS_MVENVED_EDITORSTRINGS_H_
