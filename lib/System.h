// Machine- and installation-level services every program needs: memory for character data (which throws
// instead of returning null), the installation folder and the paths below it, the computer name, the date
// texts of logs and HTTP headers, numbered message texts from the message catalogue, the event log, the
// product's registry values and giving free heap memory back. All operations are static and may be called
// from any thread.
#ifndef MORVANE_LIB_SYSTEM_H_
#define MORVANE_LIB_SYSTEM_H_

#include <cstddef>
#include <memory>

#include "lib/String.h"

class System {
 public:
  // Formats of dateString(): "%a, %d %b %Y %X %Z" and "%d %b %Y %X", local time, C locale names.
  static constexpr int ZoneDateFormat = 0;
  static constexpr int LogDateFormat = 1;

  // The product's registry key of the servers and front ends, and the one of the environment editor and the
  // import and convert tools; productValue() reads the key of the build it is linked into.
  static constexpr const char* ServerProductKey =
      "Software\\Halvard Systems International, Inc. & TESSARO LIMITED\\Morvane\\1.1";
  static constexpr const char* ToolsProductKey = "Software\\Tessaro\\Morvane\\1.2";
  static const char* productKey();

  // size bytes for character data from the library's memory unit (Memory::allocate); throws
  // CannotAllocateMemoryException when memory is exhausted.
  static char* allocate(std::size_t size);
  // Gives back what allocate returned; null is allowed.
  static void release(void* memory);

  // The path the program was started with (argv[0]); location() derives the installation folder from it
  // when the registry does not name one. Until it is set, and after it is set to null, the program's own
  // file (/proc/self/exe) stands in.
  static void setProgramPath(const char* path);
  // The installation folder, ending in "/": the product key's "LOCATION", else derived from the program
  // path (the folder above the program's folder, which is "sbin").
  static std::unique_ptr<String> location();
  // True when path starts with "/".
  static bool isAbsolutePath(const char* path);
  // A path that a setting names: an absolute one as it stands, a relative one below location(), so that it
  // means the same file whatever folder the program was started in.
  static std::unique_ptr<String> pathInLocation(const char* path);
  // The computer name; throws CannotGetHostInfoException when it cannot be read.
  static std::unique_ptr<String> hostName();
  // The name the session cookies carry: the product key's "COMPUTERNAME" when it is set and fit for a
  // cookie's name (ComputerName::isCookieName), so that gateways whose machines share a host name, or whose
  // host names are not their public names, tell their cookies apart; else hostName().
  static std::unique_ptr<String> computerName();

  // The current local time in ZoneDateFormat or LogDateFormat (at most 69 characters), or null for any
  // other format or when formatting fails.
  static std::unique_ptr<String> dateString(int format);
  // The current time in UTC as "%a, %d %b %Y %X GMT" for HTTP date headers, or null when formatting fails.
  static std::unique_ptr<String> httpDate();

  // Sets the path of the message catalogue; null selects location() + "lib/MVMessage.cat". A catalogue
  // already opened is closed, so that the next getMessage reads the new one.
  static void setMessageDll(const char* path);
  // The text of message id with its inserts %1 to %6 replaced by a1 to a6 (a null argument, like an insert
  // numbered 0 or above 6, gives nothing), "%%" by "%"; "%" before anything else stays as it is.
  // "Failed to load Message DLL" when the catalogue cannot be opened (the next call tries again),
  // "Failed to read message " and the decimal id when it lacks the message.
  static std::unique_ptr<String> getMessage(int id, const char* a1 = nullptr, const char* a2 = nullptr,
                                            const char* a3 = nullptr, const char* a4 = nullptr,
                                            const char* a5 = nullptr, const char* a6 = nullptr);

  // The value name of the product key, or null when the key or the value is missing or empty.
  static std::unique_ptr<String> productValue(const char* name);
  // From now on the product key is read once, at the next productValue, and its values are kept for the
  // rest of the process: for a program that serves one request and ends, which would otherwise read the
  // key for each value it needs. A change to the key after that read is not seen.
  static void keepProductValues();
  // For a program that serves many requests for as long as its web server runs (the plug-in, mvfcgi): the
  // product key's values are kept as keepProductValues keeps them, but read again at the next productValue
  // after the key has changed. The rule for a change is the key's value file: every change replaces it, so
  // one look at it per value asked for stands in for reading the key.
  static void keepProductValuesWhileUnchanged();
  // path with every backslash replaced by "/".
  static std::unique_ptr<String> toForwardSlashes(const String& path);

  // Makes source the event source of this process, replacing one opened before.
  static void openEventLog(const String& source);
  // One event with text as its only string: an information event (id 2) or an error event (id 1). Nothing
  // is reported while no event source is open.
  static void reportInformation(const char* text);
  static void reportError(const char* text);

  // Returns free heap memory to the system; the connection server calls it after each request.
  static void compactHeap();
  // Writes out what standard output and standard error still buffer, before a process ends with _exit. A
  // stream that another thread holds is left alone, so that a thread blocked in a read cannot hold up the
  // end.
  static void flushStandardStreams();

  // location() + "TEMP".
  static std::unique_ptr<String> tempDirectory();
  // tempDirectory(), "/", prefix and the decimal n.
  static std::unique_ptr<String> tempFileName(const char* prefix, int n);
  // tempDirectory(), "/" and name.
  static std::unique_ptr<String> tempFileName(const String& name);
};

#endif  // MORVANE_LIB_SYSTEM_H_
