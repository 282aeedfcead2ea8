// A compiled message catalogue (gencat format), opened by its full path; the texts live in set 1 under their
// message numbers.
#ifndef MORVANE_LIB_PLATFORM_MESSAGECATALOG_H_
#define MORVANE_LIB_PLATFORM_MESSAGECATALOG_H_

#include <nl_types.h>

#include <memory>
#include <optional>
#include <string>

class MessageCatalog {
 public:
  // The catalogue at path, or null when it cannot be opened.
  static std::unique_ptr<MessageCatalog> open(const char* path);
  ~MessageCatalog();
  MessageCatalog(const MessageCatalog&) = delete;
  MessageCatalog& operator=(const MessageCatalog&) = delete;

  // The text of message number, or nothing when the catalogue lacks it.
  std::optional<std::string> text(int number) const;

 private:
  explicit MessageCatalog(nl_catd catalog) : catalog_(catalog) {}

  nl_catd catalog_;
};

#endif  // MORVANE_LIB_PLATFORM_MESSAGECATALOG_H_
