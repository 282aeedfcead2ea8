// The connection server's error codes, 3000 to 3028: each stands for the message of the message catalogue
// (lib/MVMessage.msg) given above it, where "%1" is the inserted argument. An error page shows the code
// and the message.
#ifndef MORVANE_CONND_ERRORCODES_H_
#define MORVANE_CONND_ERRORCODES_H_

class ErrorCode {
 public:
  // "System error."
  static constexpr int SystemError = 3000;
  // "Timeout occurred."
  static constexpr int Timeout = 3001;
  // "Syntax error."
  static constexpr int SyntaxError = 3002;
  // "Cancel."
  static constexpr int Cancel = 3003;
  // "Failed to create fifo."
  static constexpr int CannotCreateFifo = 3004;
  // "Failed to open log file %1 because access permission was denied."
  static constexpr int CannotOpenLog = 3005;
  // "Failed to access the environment."
  static constexpr int CannotAccessEnvironment = 3006;
  // "Failed to open error log file %1 because access permission was denied."
  static constexpr int CannotOpenErrorLog = 3007;
  // "'homepage' is not specified in the environment."
  static constexpr int HomepageNotSpecified = 3008;
  // "'homepage' is incorrect in the environment."
  static constexpr int HomepageIncorrect = 3009;
  // "'dbname' is not specified in the environment."
  static constexpr int DbnameNotSpecified = 3010;
  // "'dbname' is incorrect in the environment."
  static constexpr int DbnameIncorrect = 3011;
  // "'dbenvfile' is not specified in the environment."
  static constexpr int DbenvfileNotSpecified = 3012;
  // "'dbenvfile' is incorrect in the environment."
  static constexpr int DbenvfileIncorrect = 3013;
  // "failed to access homepage file."
  static constexpr int CannotAccessHomepage = 3014;
  // "failed to copy homepage file."
  static constexpr int CannotCopyHomepage = 3015;
  // "The WIT_ctype is not specified."
  static constexpr int CtypeNotSpecified = 3016;
  // "The WIT_oid is not specified."
  static constexpr int OidNotSpecified = 3017;
  // "The OID specified as 'WIT_oid' does not exist."
  static constexpr int OidNotFound = 3018;
  // "The template specified as 'WIT_template' does not exist."
  static constexpr int TemplateNotFound = 3019;
  // "There is(are) construction error(s) in the template."
  static constexpr int TemplateConstructError = 3020;
  // "Cannot accept fifo file."
  static constexpr int CannotAcceptFifo = 3021;
  // "The OID specified as 'WIT_oid' is not media data."
  static constexpr int OidNotMedia = 3022;
  // "Failed to display template."
  static constexpr int CannotDisplayTemplate = 3023;
  // "Failed to display media data."
  static constexpr int CannotDisplayMedia = 3024;
  // "Access to template denied.<br>You must be logged in to use this template."
  static constexpr int TemplateAccessDenied = 3025;
  // "Failed to connect to the database. 'userid(%1)' or 'passwd' is incorrect."
  static constexpr int LoginRefused = 3026;
  // "Failed to end database session"
  static constexpr int CannotEndSession = 3027;
  // "Failed to access logoutpage file"
  static constexpr int CannotAccessLogoutPage = 3028;

  // The range the catalogue holds.
  static constexpr int First = SystemError;
  static constexpr int Last = CannotAccessLogoutPage;
};

#endif  // MORVANE_CONND_ERRORCODES_H_
