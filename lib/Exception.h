// The one exception hierarchy of the system. Handlers catch a family through its base and report the caught
// object's class name, so every class names itself and the most derived name wins. The hierarchy stands below
// String, whose allocation failure is one of its exceptions: a message is kept in a std::string, and an
// exception without one allocates nothing, so that running out of memory can still be reported.
#ifndef MORVANE_LIB_EXCEPTION_H_
#define MORVANE_LIB_EXCEPTION_H_

#include <string>

#include "lib/Object.h"

class Exception : public Object {
 public:
  explicit Exception(const char* message = nullptr);

  // The class name of the object; never null.
  const char* name() const { return name_; }
  // The message given at construction, or null when there was none.
  const char* message() const { return hasMessage_ ? message_.c_str() : nullptr; }

 protected:
  void setName(const char* name) { name_ = name; }

 private:
  const char* name_;
  std::string message_;
  bool hasMessage_;
};

#define MORVANE_EXCEPTION(Name, Base)                                                \
  class Name : public Base {                                                         \
   public:                                                                           \
    explicit Name(const char* message = nullptr) : Base(message) { setName(#Name); } \
  }

MORVANE_EXCEPTION(IOException, Exception);
MORVANE_EXCEPTION(FileNotFoundException, IOException);
MORVANE_EXCEPTION(NameIsDirectoryException, IOException);
MORVANE_EXCEPTION(TooManyOpenFilesException, IOException);
MORVANE_EXCEPTION(PermissionDeniedException, IOException);

MORVANE_EXCEPTION(NetworkException, Exception);
MORVANE_EXCEPTION(CannotLoadWinSockException, NetworkException);
MORVANE_EXCEPTION(CannotGetServiceException, NetworkException);
MORVANE_EXCEPTION(CannotCreateSocketException, NetworkException);
MORVANE_EXCEPTION(CannotConnectSocketException, NetworkException);
MORVANE_EXCEPTION(CannotConvertSocketToFdException, NetworkException);
MORVANE_EXCEPTION(CannotBindSocketException, NetworkException);
MORVANE_EXCEPTION(AddressInUseException, NetworkException);
MORVANE_EXCEPTION(DescriptorTableIsFullException, NetworkException);
MORVANE_EXCEPTION(CannotCreateNamedPipeException, NetworkException);
MORVANE_EXCEPTION(CannotOpenNamedPipeException, NetworkException);
MORVANE_EXCEPTION(CannotGetNamedPipeInstanceException, NetworkException);
MORVANE_EXCEPTION(CannotConvertNamedPipeToFdException, NetworkException);

MORVANE_EXCEPTION(CannotAllocateMemoryException, Exception);
MORVANE_EXCEPTION(CannotGetHostInfoException, Exception);
MORVANE_EXCEPTION(CannotCreateConcurrentException, Exception);
MORVANE_EXCEPTION(CannotOpenLogFileException, Exception);
MORVANE_EXCEPTION(CannotLockFileException, Exception);
MORVANE_EXCEPTION(CannotOpenFileException, Exception);
MORVANE_EXCEPTION(TimeoutException, Exception);
MORVANE_EXCEPTION(ConfigOptionItemException, Exception);
MORVANE_EXCEPTION(UseridCommandFormatException, Exception);
MORVANE_EXCEPTION(NotSpecifiedAccountException, Exception);
MORVANE_EXCEPTION(LogoutCommandFormatException, Exception);
MORVANE_EXCEPTION(ZdbGetParameterException, Exception);
MORVANE_EXCEPTION(MaxConnectException, Exception);
MORVANE_EXCEPTION(UnexpectedEofException, Exception);

// Faults of the regular expression engine, whose message is the engine's own text. Regexp ends the process on
// a RegexpException, since every pattern of the system is a fixed text of the program; a subject that would
// take a pattern too long to match is the caller's to handle.
MORVANE_EXCEPTION(RegexpException, Exception);
MORVANE_EXCEPTION(RegexpTooComplexException, RegexpException);

MORVANE_EXCEPTION(DataBaseException, Exception);
MORVANE_EXCEPTION(CannotZdbSessionStartException, DataBaseException);
// The database refused the login's account or password.
MORVANE_EXCEPTION(AccountRefusedException, CannotZdbSessionStartException);
MORVANE_EXCEPTION(CannotZdbSessionEndException, DataBaseException);
MORVANE_EXCEPTION(NotSpecifiedDbnameException, DataBaseException);
MORVANE_EXCEPTION(NotSpecifiedDbenvfileException, DataBaseException);
MORVANE_EXCEPTION(NotSpecifiedTemplateNameException, DataBaseException);
MORVANE_EXCEPTION(TemplateRunErrorException, DataBaseException);
MORVANE_EXCEPTION(CannotDisplayTemplateDataException, DataBaseException);
MORVANE_EXCEPTION(CannotDisplayMediaDataException, DataBaseException);
MORVANE_EXCEPTION(AbortKeepException, DataBaseException);
MORVANE_EXCEPTION(AbortLogoutException, DataBaseException);
MORVANE_EXCEPTION(SpecifiedOidErrorException, DataBaseException);
MORVANE_EXCEPTION(SpecifiedOidNotMediaException, DataBaseException);
MORVANE_EXCEPTION(TemplateDataNotExistException, DataBaseException);
MORVANE_EXCEPTION(TemplateAccessDeniedException, DataBaseException);
MORVANE_EXCEPTION(TemplateConstructException, DataBaseException);

#undef MORVANE_EXCEPTION

#endif  // MORVANE_LIB_EXCEPTION_H_
