// The window the environment importer reports through when it runs inside the environment editor: message
// boxes with the editor's caption. Without a window the importer writes its messages to standard error
// instead.
#ifndef MORVANE_TOOLS_ENVIMPORT_IMPORTWINDOW_H_
#define MORVANE_TOOLS_ENVIMPORT_IMPORTWINDOW_H_

class ImportWindow {
 public:
  enum Icon { ErrorIcon, WarningIcon, QuestionIcon };

  // The caption of every box.
  static constexpr const char* Caption = "Morvane Environment Editor";
  // The editor's texts the importer shows.
  static constexpr const char* ReplaceEnvironmentText = "Do you want to replace the existing environment ?";
  static constexpr const char* CannotOpenFileText = "Cannot open file";
  static constexpr const char* MandatoryMissingText = "All mandatory parameters are not specified";
  static constexpr const char* InvalidLinesText = "Invalid lines have been found in the file:\n\n";
  static constexpr const char* ImportValidLinesText = "\nDo you want to import the valid lines? \n";
  static constexpr const char* IllegalNameText = "Specified environment name contains illegal characters.";

  virtual ~ImportWindow() = default;

  // A box with text and an OK button.
  virtual void showMessage(const char* text, Icon icon) = 0;
  // A box with text and the buttons Yes and No; true when Yes was chosen.
  virtual bool askYesNo(const char* text, Icon icon) = 0;
};

#endif  // MORVANE_TOOLS_ENVIMPORT_IMPORTWINDOW_H_
