// What each of the editor's three environment forms shows: its caption, its help page, and its fields in
// the order the Tab key visits them, each with its control, its length limit and whether it has a Browse
// button.
#ifndef MORVANE_TOOLS_MVENVED_FORMLAYOUTS_H_
#define MORVANE_TOOLS_MVENVED_FORMLAYOUTS_H_

#include <vector>

#include "tools/mvenved/FormRules.h"

enum class FieldControl {
  Text,
  Password,     // shown as hidden characters
  ReadOnly,
  AccessLevel,  // a list of "", "0", "1" and "2"
  ErrorLevel,   // a list of "", "0" and "1"
  Minutes,      // a spin box from 0 to 180, or empty
  Count,        // a spin box from 0 up, or empty
};

struct FormField {
  const char* key;  // the setting's name; "name" is the environment's name
  int label;        // the string number of its label
  FieldControl control;
  int maxLength;
  bool browse;      // has a Browse button that picks a file
};

struct FormLayout {
  int caption;      // string number
  int helpContext;  // the help page the Help button opens
  std::vector<FormField> fields;
};

// The form that edits environments of kind; application and default share one.
const FormLayout& formLayout(FormKind kind);

// The help pages: the contents and one per dialog.
enum HelpContext { kHelpContents = 0, kHelpServer = 3, kHelpApplication = 4, kHelpPublic = 5, kHelpImport = 7 };

// Upper bound of the Minutes spin boxes, which the servers honour; other values give their defaults.
constexpr int kLongestTimeout = 180;

#endif  // MORVANE_TOOLS_MVENVED_FORMLAYOUTS_H_
