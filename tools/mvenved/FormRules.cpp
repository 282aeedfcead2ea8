// The checks and the save rules of the four forms.
#include "tools/mvenved/FormRules.h"

#include <initializer_list>

#include "lib/Config.h"
#include "lib/RegistryKey.h"
#include "lib/SettingTable.h"
#include "lib/String.h"
#include "tools/mvenved/EditorStrings.h"

namespace {

// Decides whether a filled form may be saved, tidies its values and writes them to the
// environment's registry key. checkForm has to run first: it tidies the caller's map in place, and
// saveForm takes that map as it stands, deriving the key's path from the name in it. writeForm
// holds, for each kind, which settings are always written and which are deleted when empty, so a
// new field is stored only once it is listed there.
constexpr const char* kFileScheme = "file://";
constexpr const char* kBlanks = " \t";

std::string field(const FormValues& values, const char* key) {
  auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

std::string field(const FormValues& values, SettingId id) { return field(values, setting(id).name); }

// Empty text counts as blank too, since the search finds nothing in it.
bool isBlank(const std::string& text) { return text.find_first_not_of(kBlanks) == std::string::npos; }

std::string withoutLeadingBlanks(const std::string& text) {
  std::size_t start = text.find_first_not_of(kBlanks);
  return start == std::string::npos ? std::string() : text.substr(start);
}

std::string withoutTrailingBlanks(const std::string& text) {
  std::size_t end = text.find_last_not_of(kBlanks);
  // end is an index, so one is added to get a length: "ab  " has its last non-blank at 1 and keeps
  // 2 characters.
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

bool sameName(const std::string& a, const char* b) { return String(a.c_str()).equals(b, String::IgnoreCase); }

int kindOf(FormKind kind) {
  switch (kind) {
    case FormKind::Server:
      return Config::ServerKind;
    case FormKind::Public:
      return Config::PublicKind;
    case FormKind::Default:
      return Config::DefaultKind;
    case FormKind::Application:
      break;
  }
  return Config::ApplicationKind;
}

// The first problem of the name and the mandatory fields, in the order the administrator is told of them.
int problemOf(FormKind kind, const FormValues& values, const std::string& name) {
  // name is already cut by checkForm, so a slash beyond the limit is not reported. The server's
  // name is fixed and skips this test.
  if (kind != FormKind::Server && name.find_first_of("/\\") != std::string::npos) {
    return kNameHasIllegalCharacters;
  }
  if (isBlank(name)) return kNameRequired;
  if (kind == FormKind::Server) return 0;
  if (kind == FormKind::Application) {
    // Trimmed before comparing, because checkForm trims later: " Public " would otherwise pass
    // here and be stored as "Public".
    std::string trimmed = withoutTrailingBlanks(withoutLeadingBlanks(name));
    if (sameName(trimmed, "public")) return kNameIsPublic;
    if (sameName(trimmed, "default")) return kNameIsDefault;
  }
  // These two are written without a test for empty in writeForm, so a blank one has to be stopped
  // here.
  if (isBlank(field(values, SettingId::Dbname))) return kDbnameMissing;
  if (isBlank(field(values, SettingId::Dbenvfile))) return kDbenvfileMissing;
  if (kind == FormKind::Public) {
    if (isBlank(field(values, SettingId::Userid))) return kUseridMissing;
    if (isBlank(field(values, SettingId::Passwd))) return kPasswdMissing;
  } else if (isBlank(field(values, SettingId::Homepage))) {
    return kHomepageMissing;
  }
  return 0;
}

// A page given anywhere as "file://..." is stored from its "file://" on.
std::string pageAddress(const std::string& text) {
  std::size_t scheme = text.find(kFileScheme);
  return scheme == std::string::npos ? text : text.substr(scheme);
}

using SettingIds = std::initializer_list<SettingId>;

// Stops at the first registry error and returns its code; the settings before it have been changed
// by then.
int setOrDelete(RegistryKey& key, const FormValues& values, SettingIds ids) {
  for (SettingId id : ids) {
    const char* name = setting(id).name;
    std::string value = field(values, name);
    int code = value.empty() ? key.deleteValue(name) : key.setValue(name, value.c_str());
    if (code != 0) return code;
  }
  return 0;
}

// Unlike setOrDelete, this stores an empty value as an empty string, so the setting is present
// after the save.
int setAlways(RegistryKey& key, const FormValues& values, SettingIds ids) {
  for (SettingId id : ids) {
    const char* name = setting(id).name;
    if (int code = key.setValue(name, field(values, name).c_str()); code != 0) return code;
  }
  return 0;
}

// The public form shows no protocol version: it always saves the one the servers speak.
int setProtocolVersion(RegistryKey& key) {
  const Setting& row = setting(SettingId::Protocolversion);
  return key.setValue(row.name, row.defaultText);
}

int writeForm(FormKind kind, RegistryKey& key, const FormValues& values) {
  using enum SettingId;
  switch (kind) {
    case FormKind::Server:
      // The form owns every key it shows: each is written when it has a value and removed when it has none,
      // so nothing of an earlier server environment survives in them.
      return setOrDelete(key, values,
                         {Maxconnection, Serverlog, Numberpublicsessions, Maxpublicsessions, Serverloglevel,
                          Acslog, Dbname, Dbenvfile, Userid, Passwd, Errorlog, Errorloglevel, Acsloglevel,
                          Idletimeout, Logoutpage, Homepage});
    case FormKind::Public:
      if (int code = setAlways(key, values, {Dbname, Dbenvfile}); code != 0) return code;
      if (int code = setOrDelete(key, values,
                                 {Acslog, Userid, Passwd, Errorlog, Errorloglevel, Acsloglevel, Busytimeout});
          code != 0) {
        return code;
      }
      return setProtocolVersion(key);
    case FormKind::Application:
    case FormKind::Default:
      break;
  }
  if (int code = setAlways(key, values, {Dbname, Dbenvfile}); code != 0) return code;
  if (int code = setOrDelete(
          key, values,
          {Acslog, Userid, Passwd, Errorlog, Errorloglevel, Acsloglevel, Idletimeout, Logoutpage});
      code != 0) {
    return code;
  }
  // The home page has passed the mandatory check, and the protocol version comes from the form's
  // read-only field.
  return setAlways(key, values, {Homepage, Protocolversion});
}

}  // namespace

std::string formPath(FormKind kind, const std::string& name) {
  return Config::environmentPath(kindOf(kind), name.c_str())->text();
}

// A problem found by problemOf leaves values untouched, but a blank inside the name is found after
// the other values have been tidied. Callers should pass a copy they can drop.
FormCheck checkForm(FormKind kind, FormValues& values) {
  FormCheck check;
  std::string name = field(values, "name");
  // The cut comes before the checks, so they judge the name that would be stored: of 35
  // characters, the first 30 are checked and truncated becomes true.
  std::string head = name.substr(0, kEnvironmentNameLength);
  check.problem = problemOf(kind, values, head);
  if (check.problem != 0) return check;
  check.truncated = name.size() > kEnvironmentNameLength;

  // Only leading blanks go, so a password that ends in a blank keeps it.
  for (auto& [key, value] : values) value = withoutLeadingBlanks(value);
  for (const char* page : {setting(SettingId::Homepage).name, setting(SettingId::Logoutpage).name}) {
    // The count test matters because indexing would add an empty page to a form that has none,
    // such as the public one.
    if (values.count(page) != 0) values[page] = pageAddress(values[page]);
  }
  // Trimming follows the cut, which may itself leave a blank at the end: 29 letters, a blank and
  // more text give a name of 29 letters.
  name = withoutTrailingBlanks(withoutLeadingBlanks(head));
  // Tested after trimming, so " env " passes as "env" while "my env" is refused.
  if (kind != FormKind::Server && name.find_first_of(kBlanks) != std::string::npos) {
    check.problem = kNameHasBlank;
    return check;
  }
  values["name"] = name;
  return check;
}

SaveResult saveForm(FormKind kind, const FormValues& values, const std::function<bool()>& confirmReplace,
                    int* code) {
  RegistryKey key(formPath(kind, field(values, "name")).c_str());
  // Existence is asked before create, which would make the answer yes for a new environment as
  // well.
  if (key.exists() && !confirmReplace()) return SaveResult::Declined;
  if ((*code = key.create()) != 0) return SaveResult::Failed;
  *code = writeForm(kind, key, values);
  return *code == 0 ? SaveResult::Saved : SaveResult::Failed;
}
