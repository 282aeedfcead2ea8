// The servers' replies as a front end receives them, each with its line ends, and the masking of the date
// that changes from one run to the next in the pages that come with them. The tests of the servers, of the
// front ends and of the whole system expect the same texts, so that all sides are held to one dialogue.
#ifndef MORVANE_TESTING_PROTOCOLTEXTS_H_
#define MORVANE_TESTING_PROTOCOLTEXTS_H_

#include <regex>
#include <string>

inline constexpr char kGreeting[] =
    "220-Welcome to Morvane/1.1C2 connection server.\r\n220-If you want to see a brief command help,\r\n"
    "220 please send `HELP' command,\r\n";
inline constexpr char kSessionIdPrompt[] =
    "333-Welcome to Morvane/1.1C2 server\r\n333 Give me your session id.\r\n";
inline constexpr char kCannotUse[] = "430 You cannot use this command at this time.\r\n";
inline constexpr char kUseridPrompt[] =
    "330-Please give me a `user-id'.\r\n330 If you want to use public account, just say `USER'\r\n";
inline constexpr char kUseridRequired[] = "331 `User-id' required for starting Morvane session.\r\n";
inline constexpr char kLoginVariables[] = "350 Please define variable using SVAR/UVAR\r\n";
inline constexpr char kRequestVariables[] = "350 Please define variable using SVAR/UVAR.\r\n";
inline constexpr char kValuePrompt[] =
    "351-Please give me a variable value.\r\n351 If you finish to send all value, just say '#'.\r\n";
inline constexpr char kInputCommand[] = "330 OK, then please input command.\r\n";
inline constexpr char kLoginReplies[] =
    "130 OKAY, please wait until DataBase session establish.\r\n"
    "250-DataBase session is establish now.\r\n250-Please get following data as first web page.\r\n"
    "250-If all data finish to send,\r\n250 connection will closed automatically.\r\n";
inline constexpr char kGetReplies[] =
    "150 Now, I send request to Database. Just moment please.\r\n"
    "250-Following data was generated.\r\n250-If all data finish to send,\r\n"
    "250 connection will closed automatically.\r\n";
inline constexpr char kLogoutReplies[] =
    "150 Now, I proceeding logout. Just moment please.\r\n"
    "250-You succeed to logout.\r\n250-Please get following data as logout web page.\r\n"
    "250-If all data finish to send,\r\n250 connection will closed automatically.\r\n";
inline constexpr char kErrorPageReply[] =
    "250-OK, I send HTML document which contains error information.\r\n250-If all data finish to send,\r\n"
    "250 connection will closed automatically.\r\n";
// The page of the dispatcher's refusal when it cannot take another user.
inline constexpr char kRefusalPage[] =
    "<HTML>\r\n"
    "<HEAD><TITLE>Morvane: Too many users</TITLE></HEAD>\r\n"
    "<BODY>\r\n"
    "The Morvane server cannot serve any additional users at this time.\r\n"
    "<P>\r\n"
    "Please try again later.\r\n"
    "</BODY>\r\n"
    "</HTML>\r\n";

// text with every Last-Modified date of the HTTP form replaced by "<date>".
inline std::string maskDate(const std::string& text) {
  static const std::regex date(
      "Last-Modified: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} GMT\r\n");
  return std::regex_replace(text, date, "Last-Modified: <date>\r\n");
}

// The header lines of a media answer up to its dates and tag as they read once masked by maskMedia.
inline constexpr char kMaskedMediaValidators[] =
    "Accept-Ranges: bytes\r\nETag: <tag>\r\nLast-Modified: <date>\r\n";

// text with its media header's entity tag replaced by "<tag>" and its dates by "<date>"; only the header
// lines are looked at, so that a body of any bytes stays as it is.
inline std::string maskMedia(const std::string& text) {
  const std::size_t end = text.find("\r\n\r\n");
  if (end == std::string::npos) return maskDate(text);
  static const std::regex tag("ETag: \"[0-9a-f]{32}\"\r\n");
  return maskDate(std::regex_replace(text.substr(0, end + 2), tag, "ETag: <tag>\r\n")) + text.substr(end + 2);
}

#endif  // MORVANE_TESTING_PROTOCOLTEXTS_H_
