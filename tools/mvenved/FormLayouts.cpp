// The fields of the application, public and server forms.
#include "tools/mvenved/FormLayouts.h"

#include "tools/mvenved/EditorStrings.h"

namespace {

// Every text field holds at most this many characters; numbers and levels have their own, smaller limits.
constexpr int kTextLength = 259;
constexpr int kNumberLength = 19;
constexpr int kLevelLength = 9;

constexpr FormField kName{"name", kLabelName, FieldControl::Text, kTextLength, false};
constexpr FormField kAcslog{"acslog", kLabelAcslog, FieldControl::Text, kTextLength, true};
constexpr FormField kErrorlog{"errorlog", kLabelErrorlog, FieldControl::Text, kTextLength, true};
constexpr FormField kAcsloglevel{"acsloglevel", kLabelAcsloglevel, FieldControl::AccessLevel, kLevelLength, false};
constexpr FormField kErrorloglevel{"errorloglevel", kLabelErrorloglevel, FieldControl::ErrorLevel, kLevelLength,
                                   false};
constexpr FormField kDbname{"dbname", kLabelDbname, FieldControl::Text, kTextLength, false};
constexpr FormField kDbenvfile{"dbenvfile", kLabelDbenvfile, FieldControl::Text, kTextLength, true};
constexpr FormField kIdletimeout{"idletimeout", kLabelIdletimeout, FieldControl::Minutes, kNumberLength, false};
constexpr FormField kHomepage{"homepage", kLabelHomepage, FieldControl::Text, kTextLength, true};
constexpr FormField kLogoutpage{"logoutpage", kLabelLogoutpage, FieldControl::Text, kTextLength, true};
constexpr FormField kUserid{"userid", kLabelUserid, FieldControl::Text, kTextLength, false};
constexpr FormField kPasswd{"passwd", kLabelPasswd, FieldControl::Password, kTextLength, false};

}  // namespace

const FormLayout& formLayout(FormKind kind) {
  static const FormLayout application{
      kApplicationEditor,
      kHelpApplication,
      {kName,
       {"protocolversion", kLabelProtocolversion, FieldControl::ReadOnly, kLevelLength, false},
       kAcslog, kErrorlog, kAcsloglevel, kErrorloglevel, kDbname, kIdletimeout, kDbenvfile, kHomepage,
       kLogoutpage, kUserid, kPasswd}};
  static const FormLayout publicForm{
      kPublicEditor,
      kHelpPublic,
      {kName, kAcslog, kErrorlog, kAcsloglevel, kErrorloglevel, kDbname,
       {"busytimeout", kLabelBusytimeout, FieldControl::Minutes, kNumberLength, false},
       kDbenvfile, kUserid, kPasswd}};
  static const FormLayout server{
      kServerEditor,
      kHelpServer,
      {kName,
       {"maxconnection", kLabelMaxconnection, FieldControl::Count, kNumberLength, false},
       {"serverlog", kLabelServerlog, FieldControl::Text, kTextLength, true},
       {"numberpublicsessions", kLabelNumberpublicsessions, FieldControl::Count, kNumberLength, false},
       {"serverloglevel", kLabelServerloglevel, FieldControl::ErrorLevel, kNumberLength, false},
       kAcslog, kErrorlog, kAcsloglevel, kErrorloglevel, kDbname, kIdletimeout, kDbenvfile, kHomepage,
       kLogoutpage, kUserid, kPasswd}};
  switch (kind) {
    case FormKind::Public:
      return publicForm;
    case FormKind::Server:
      return server;
    case FormKind::Application:
    case FormKind::Default:
      break;
  }
  return application;
}
