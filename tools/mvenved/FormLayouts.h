// What each of the editor's three environment forms shows: its caption, its help page, and its fields in
// the order the Tab key visits them, each with its control, its length limit and whether it has a Browse
// button.
#ifndef MORVANE_TOOLS_MVENVED_FORMLAYOUTS_H_
#define MORVANE_TOOLS_MVENVED_FORMLAYOUTS_H_

#include <vector>

#include "tools/mvenved/FormRules.h"

enum class FieldControl {
  Text,
  Password,  // shown as hidden characters
  ReadOnly,
  AccessLevel,  // a list of "", "0", "1" and "2"
  ErrorLevel,   // a list of "", "0" and "1"
  Number,       // a spin box over the range below, or empty
};

struct FormField {
  const char* key;  // the setting's name; "name" is the environment's name
  int label;        // the string number of its label
  FieldControl control;
  int maxLength;
  bool browse = false;  // has a Browse button that picks a file
  int lowest = 0;       // a Number's range
  int highest = 0;
};

struct FormLayout {
  int caption;      // string number
  int helpContext;  // the help page the Help button opens
  std::vector<FormField> fields;
};

// The form that edits environments of kind; application and default share one.
const FormLayout& formLayout(FormKind kind);

// The help pages: the contents and one per dialog.
enum HelpContext {
  kHelpContents = 0,
  kHelpServer = 3,
  kHelpApplication = 4,
  kHelpPublic = 5,
  kHelpImport = 7
};

#endif  // MORVANE_TOOLS_MVENVED_FORMLAYOUTS_H_
