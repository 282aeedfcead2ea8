// The rules of the editor's forms: what a form must hold before it is saved, how its fields are tidied,
// and which registry values saving writes, deletes or leaves alone for each kind of form.
#ifndef MORVANE_TOOLS_MVENVED_FORMRULES_H_
#define MORVANE_TOOLS_MVENVED_FORMRULES_H_

#include <functional>
#include <map>
#include <string>

enum class FormKind { Application, Default, Public, Server };

// The fields of a form by setting name ("dbname", ...), the environment's name under "name". A field that is
// missing counts as empty.
using FormValues = std::map<std::string, std::string>;

// Environment names are cut to this many characters.
constexpr std::size_t kEnvironmentNameLength = 30;

struct FormCheck {
  int problem = 0;         // the string number of what stops the save, or 0
  bool truncated = false;  // the name was longer than kEnvironmentNameLength and has been cut
};

// Checks values for a save of a form of kind and tidies them as they are to be stored: leading blanks go,
// the name loses its trailing ones too and is cut to kEnvironmentNameLength, and a home or logout page that
// holds "file://" keeps only what follows it, behind "file://".
FormCheck checkForm(FormKind kind, FormValues& values);

enum class SaveResult { Saved, Declined, Failed };

// Stores checked values. When the environment exists already, confirmReplace is asked first and false leaves
// it alone (Declined). Values the form does not show stay as they are, except in the server environment,
// whose form owns every key it shows. *code gets the registry's error code of a failure.
SaveResult saveForm(FormKind kind, const FormValues& values, const std::function<bool()>& confirmReplace,
                    int* code);

// The registry path of the environment a form of kind with this name saves to.
std::string formPath(FormKind kind, const std::string& name);

#endif  // MORVANE_TOOLS_MVENVED_FORMRULES_H_
