// The fields of the application, public and server forms.
#include "tools/mvenved/FormLayouts.h"

#include "lib/SettingTable.h"
#include "tools/mvenved/EditorStrings.h"

namespace {

// Every text field holds at most this many characters; numbers and levels have their own, smaller limits.
constexpr int kTextLength = 259;
// The dialog applies the length limit to line edits only; a spin box is bounded by its range and a
// level list by its choices.
constexpr int kNumberLength = 19;
constexpr int kLevelLength = 9;

// The field of a setting, named as the settings table names it.
FormField text(SettingId id, int label, bool browse = false) {
  // The key is the settings table's own name, so the dialog, the checks and the registry writes
  // meet on one spelling. The field keeps just the pointer, so that name has to outlive the
  // layout.
  return {setting(id).name, label, FieldControl::Text, kTextLength, browse};
}
FormField level(SettingId id, int label, FieldControl control, int length = kLevelLength) {
  return {setting(id).name, label, control, length};
}
// A number from the lowest value the servers honour (never below 0: the form offers no negative numbers)
// to the highest.
FormField number(SettingId id, int label) {
  const Setting& row = setting(id);
  // A lowest value of -1 becomes 0, while a lowest value of 5 stays 5.
  return {row.name,   label, FieldControl::Number, kNumberLength, false, row.lowest < 0 ? 0 : row.lowest,
          row.highest};
}

}  // namespace

// The three layouts are static: the first call builds them all, whichever kind it asks for, and
// later calls return the same objects. The references therefore stay valid until the program ends.
const FormLayout& formLayout(FormKind kind) {
  // The environment's name is not a setting, so its key is written out here; the dialog and
  // checkForm look for the same "name".
  const FormField name{"name", kLabelName, FieldControl::Text, kTextLength};
  const FormField acslog = text(SettingId::Acslog, kLabelAcslog, true);
  const FormField errorlog = text(SettingId::Errorlog, kLabelErrorlog, true);
  const FormField acsloglevel = level(SettingId::Acsloglevel, kLabelAcsloglevel, FieldControl::AccessLevel);
  const FormField errorloglevel =
      level(SettingId::Errorloglevel, kLabelErrorloglevel, FieldControl::ErrorLevel);
  const FormField dbname = text(SettingId::Dbname, kLabelDbname);
  const FormField dbenvfile = text(SettingId::Dbenvfile, kLabelDbenvfile, true);
  const FormField idletimeout = number(SettingId::Idletimeout, kLabelIdletimeout);
  const FormField homepage = text(SettingId::Homepage, kLabelHomepage, true);
  const FormField logoutpage = text(SettingId::Logoutpage, kLabelLogoutpage, true);
  const FormField userid = text(SettingId::Userid, kLabelUserid);
  // Spelled out because text() makes plain text fields, which would show the password.
  const FormField passwd{setting(SettingId::Passwd).name, kLabelPasswd, FieldControl::Password, kTextLength};

  // The order of the fields is both the order of the rows and the order of the Tab key.
  static const FormLayout application{kApplicationEditor,
                                      kHelpApplication,
                                      {name,
                                       {setting(SettingId::Protocolversion).name, kLabelProtocolversion,
                                        FieldControl::ReadOnly, kLevelLength},
                                       acslog,
                                       errorlog,
                                       acsloglevel,
                                       errorloglevel,
                                       dbname,
                                       idletimeout,
                                       dbenvfile,
                                       homepage,
                                       logoutpage,
                                       userid,
                                       passwd}};
  // This form has a busy timeout where the others have an idle timeout, and no home or logout
  // page, so checkForm must not expect those keys in its values.
  static const FormLayout publicForm{
      kPublicEditor,
      kHelpPublic,
      {name, acslog, errorlog, acsloglevel, errorloglevel, dbname,
       number(SettingId::Busytimeout, kLabelBusytimeout), dbenvfile, userid, passwd}};
  // These settings match the server list in writeForm. A field added here alone would be shown but
  // never stored, and a setting listed there alone would be deleted at each save.
  static const FormLayout server{
      kServerEditor,
      kHelpServer,
      {name, number(SettingId::Maxconnection, kLabelMaxconnection),
       text(SettingId::Serverlog, kLabelServerlog, true),
       number(SettingId::Numberpublicsessions, kLabelNumberpublicsessions),
       number(SettingId::Maxpublicsessions, kLabelMaxpublicsessions),
       level(SettingId::Serverloglevel, kLabelServerloglevel, FieldControl::ErrorLevel, kNumberLength),
       acslog, errorlog, acsloglevel, errorloglevel, dbname, idletimeout, dbenvfile, homepage, logoutpage,
       userid, passwd}};
  switch (kind) {
    case FormKind::Public:
      return publicForm;
    case FormKind::Server:
      return server;
    case FormKind::Application:
    case FormKind::Default:
      // The default environment uses the application form; the dialog then keeps its name fixed.
      break;
  }
  return application;
}
