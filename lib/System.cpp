// The installation folder, paths, computer name, dates, message texts, event log and product values. Built
// twice: the administration tools' build (MORVANE_TOOLS_BUILD) reads the tools' product key.
#include "lib/System.h"

#include <locale.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/Exception.h"
#include "lib/Memory.h"
#include "lib/RegistryKey.h"
#include "lib/platform/ComputerName.h"
#include "lib/platform/EventLog.h"
#include "lib/platform/MessageCatalog.h"

namespace {

// Answers questions about the installation and the machine, keeping what it remembers in one State
// guarded by a single recursive mutex. The installation folder comes from the product key or else
// from the program's path, and the default catalogue path and the temporary paths are built on it.
// A message is looked up in a catalogue opened on first use and then has its inserts filled in.
// The program path, catalogue path and event source affect only later calls, so set them before
// the calls that depend on them.
constexpr const char* kLoadFailure = "Failed to load Message DLL";
constexpr const char* kReadFailure = "Failed to read message ";
constexpr const char* kCatalogInLocation = "lib/MVMessage.cat";
constexpr int kInformationEvent = 2;
constexpr int kErrorEvent = 1;

// The product key's values as read at one time, and what tells a change of them since.
struct ProductValues {
  std::vector<std::pair<String, String>> values;
  std::string stamp;
};

// What the process keeps between calls. Never destroyed, so that threads still running at exit may use it.
struct State {
  std::recursive_mutex mutex;
  std::optional<std::string> programPath;  // nothing: the program's own file
  std::optional<std::string> catalogPath;  // nothing: the default below the location
  std::unique_ptr<MessageCatalog> catalog;
  bool catalogFailureReported = false;
  std::unique_ptr<EventLog> eventLog;
  bool keepProductValues = false;
  bool followProductChanges = false;
  // The product key's values once read under keepProductValues. Held by pointer so that a thread looks
  // for a change and a value outside the mutex, which every thread of a web server would otherwise queue on.
  std::shared_ptr<const ProductValues> productValues;
};

State& state() {
  static State* shared = new State;
  return *shared;
}

// Month and day names in English whatever locale the process runs in: log readers and HTTP peers expect them.
locale_t cLocale() {
  // A locale object of its own leaves the process-wide locale alone; it is created once and kept.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

std::unique_ptr<String> formatTime(const char* format, const tm& when, std::size_t limit) {
  char text[72];
  // strftime_l is told limit + 1 because its size counts the NUL; capping limit at 71 keeps that
  // within the 72 bytes.
  if (limit >= sizeof text) limit = sizeof text - 1;
  std::size_t length = strftime_l(text, limit + 1, format, &when, cLocale());
  if (length == 0) return nullptr;
  return std::make_unique<String>(text);
}

std::string ownProgramFile() {
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink writes no NUL, so the length it returns sets the end; when it fails, the empty path
  // later turns into the location "../".
  if (length <= 0) return std::string();
  return std::string(path, static_cast<std::size_t>(length));
}

std::string programPath() {
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  return s.programPath ? *s.programPath : ownProgramFile();
}

// The installation folder from the program's path: the folder above the program's folder.
std::string locationFromProgramPath(const std::string& path) {
  // For "/opt/m/sbin/prog" the last two slashes are found and "/opt/m/" is kept. "sbin/prog" has
  // one slash and gives "./", while "prog" and "./prog" name a file in the current folder and give
  // "../".
  std::size_t last = path.rfind('/');
  if (last == std::string::npos) return "../";
  // With last at 0, last - 1 would wrap to the largest value and the search would find the same
  // slash again.
  std::size_t secondLast = last == 0 ? std::string::npos : path.rfind('/', last - 1);
  if (secondLast != std::string::npos) return path.substr(0, secondLast + 1);
  if (last == 1 && path[0] == '.') return "../";
  return "./";
}

// Inserts %1 to %99 (1 to 6 filled from arguments), "%%" as "%", any other "%" kept with what follows it.
std::unique_ptr<String> expandInserts(const std::string& text, const char* const arguments[6]) {
  auto result = std::make_unique<String>();
  const std::size_t n = text.size();
  std::size_t plain = 0;  // start of the run of ordinary characters not yet copied
  auto copyPlain = [&](std::size_t end) {
    if (end > plain) result->append(text.substr(plain, end - plain).c_str());
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != '%') continue;
    copyPlain(i);
    char next = i + 1 < n ? text[i + 1] : '\0';
    if (next == '%') {
      result->append('%');
      // The second "%" is used up here, so "%%1" gives the text "%1" and no insert.
      i += 1;
    } else if (std::isdigit(static_cast<unsigned char>(next))) {
      int number = next - '0';
      i += 1;
      // Up to two digits are taken, so "%15" asks for insert 15 and gives nothing; "%015" gives
      // insert 1 followed by "5".
      if (i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
        number = number * 10 + (text[i + 1] - '0');
        i += 1;
      }
      if (number >= 1 && number <= 6 && arguments[number - 1] != nullptr)
        result->append(arguments[number - 1]);
    } else {
      // The "%" and the character after it (if any) are copied with the next run.
      plain = i;
      // In "50% off" the run now starts at the "%", and the final copyPlain brings out "% off".
      if (next != '\0') i += 1;
      continue;
    }
    plain = i + 1;
  }
  copyPlain(n);
  return result;
}

void report(EventLog::Type type, int eventId, const char* text) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  if (s.eventLog != nullptr) s.eventLog->report(type, eventId, text);
}

}  // namespace

const char* System::productKey() {
#ifdef MORVANE_TOOLS_BUILD
  return ToolsProductKey;
#else
  return ServerProductKey;
#endif
}

char* System::allocate(std::size_t size) { return Memory::allocate(size); }

void System::release(void* memory) { Memory::release(memory); }

void System::setProgramPath(const char* path) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  if (path == nullptr) {
    s.programPath.reset();
  } else {
    s.programPath = path;
  }
}

std::unique_ptr<String> System::location() {
  std::unique_ptr<String> value = productValue("LOCATION");
  if (value != nullptr) {
    // Callers append names straight to the result, so it must end in "/".
    if (value->charAt(value->length() - 1) != '/') value->append('/');
    return value;
  }
  return std::make_unique<String>(locationFromProgramPath(programPath()).c_str());
}

bool System::isAbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

std::unique_ptr<String> System::pathInLocation(const char* path) {
  if (isAbsolutePath(path)) return std::make_unique<String>(path);
  std::unique_ptr<String> resolved = location();
  resolved->append(path);
  return resolved;
}

std::unique_ptr<String> System::hostName() {
  std::optional<std::string> name = ComputerName::read();
  if (!name) throw CannotGetHostInfoException();
  return std::make_unique<String>(name->c_str());
}

std::unique_ptr<String> System::computerName() {
  std::unique_ptr<String> configured = productValue("COMPUTERNAME");
  if (configured != nullptr && ComputerName::isCookieName(configured->text())) return configured;
  return hostName();
}

std::unique_ptr<String> System::dateString(int format) {
  const char* pattern;
  if (format == LogDateFormat) {
    pattern = "%d %b %Y %X";
  } else if (format == ZoneDateFormat) {
    pattern = "%a, %d %b %Y %X %Z";
  } else {
    return nullptr;
  }
  time_t now = time(nullptr);
  // Every log line asks, many in one second: the log date of the second asked last is kept. The zone of a
  // running process stays as it was read first (localtime_r reads it once).
  struct KeptLogDate {
    time_t second = -1;
    std::unique_ptr<String> text;
  };
  thread_local KeptLogDate kept;
  const bool logDate = format == LogDateFormat;
  if (logDate && kept.second == now && kept.text) return std::make_unique<String>(*kept.text);
  tm local;
  if (localtime_r(&now, &local) == nullptr) return nullptr;
  std::unique_ptr<String> text = formatTime(pattern, local, 69);
  if (logDate && text) {
    kept.second = now;
    kept.text = std::make_unique<String>(*text);
  }
  return text;
}

std::unique_ptr<String> System::httpDate() {
  time_t now = time(nullptr);
  tm utc;
  if (gmtime_r(&now, &utc) == nullptr) return nullptr;
  // Three-letter day and month names and %X as HH:MM:SS make 29 characters, well within the limit
  // of 39.
  return formatTime("%a, %d %b %Y %X GMT", utc, 39);
}

void System::setMessageDll(const char* path) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  if (path == nullptr) {
    s.catalogPath.reset();
  } else {
    s.catalogPath = path;
  }
  s.catalog.reset();
}

std::unique_ptr<String> System::getMessage(int id, const char* a1, const char* a2, const char* a3,
                                           const char* a4, const char* a5, const char* a6) {
  std::optional<std::string> text;
  {
    State& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    if (s.catalog == nullptr) {
      std::string path =
          s.catalogPath ? *s.catalogPath : std::string(location()->text()) + kCatalogInLocation;
      s.catalog = MessageCatalog::open(path.c_str());
      if (s.catalog == nullptr) {
        // The substitute text names nothing; the event log says once which file was tried.
        if (!s.catalogFailureReported) {
          s.catalogFailureReported = true;
          std::string failure = "Cannot open the message catalogue " + path;
          report(EventLog::Type::Error, kErrorEvent, failure.c_str());
        }
        return std::make_unique<String>(kLoadFailure);
      }
    }
    // Taken as a string of its own under the lock, since setMessageDll may close the catalogue
    // right after; the inserts are then filled in without holding up other threads.
    text = s.catalog->text(id);
  }
  if (!text) {
    auto failure = std::make_unique<String>(kReadFailure);
    failure->append(id);
    return failure;
  }
  const char* const arguments[6] = {a1, a2, a3, a4, a5, a6};
  return expandInserts(*text, arguments);
}

std::unique_ptr<String> System::productValue(const char* name) {
  State& s = state();
  std::shared_ptr<const ProductValues> kept;
  bool follow = false;
  {
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    if (!s.keepProductValues) return RegistryKey(productKey()).getValue(name);
    kept = s.productValues;
    follow = s.followProductChanges;
  }
  if (!kept || (follow && RegistryKey::valuesChanged(kept->stamp))) {
    auto read = std::make_shared<ProductValues>();
    read->values = RegistryKey(productKey()).textValues(&read->stamp);
    kept = read;
    std::lock_guard<std::recursive_mutex> guard(s.mutex);
    s.productValues = kept;
  }
  for (const auto& [valueName, text] : kept->values) {
    if (name != nullptr && valueName.equals(name, String::IgnoreCase)) return std::make_unique<String>(text);
  }
  return nullptr;
}

void System::keepProductValues() {
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  s.keepProductValues = true;
}

void System::keepProductValuesWhileUnchanged() {
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  s.keepProductValues = true;
  s.followProductChanges = true;
}

std::unique_ptr<String> System::toForwardSlashes(const String& path) { return path.replaceChar('\\', '/'); }

void System::openEventLog(const String& source) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> guard(s.mutex);
  // The old source goes first: syslog knows one ident per process.
  s.eventLog.reset();
  s.eventLog = std::make_unique<EventLog>(source.text());
}

void System::reportInformation(const char* text) {
  report(EventLog::Type::Information, kInformationEvent, text);
}

void System::reportError(const char* text) { report(EventLog::Type::Error, kErrorEvent, text); }

// The 0 asks glibc to keep as little spare memory as it can at the top of the heap.
void System::compactHeap() { malloc_trim(0); }

void System::flushStandardStreams() {
  for (FILE* stream : {stdout, stderr}) {
    // ftrylockfile gives 0 when the lock was taken; the unlocked flush fits here because this
    // thread already holds the lock.
    if (ftrylockfile(stream) == 0) {
      fflush_unlocked(stream);
      funlockfile(stream);
    }
  }
}

std::unique_ptr<String> System::tempDirectory() {
  // location() returns a new String each time, so appending to it changes no shared state.
  std::unique_ptr<String> directory = location();
  directory->append("TEMP");
  return directory;
}

std::unique_ptr<String> System::tempFileName(const char* prefix, int n) {
  std::unique_ptr<String> name = tempDirectory();
  // A null prefix leaves just the number: n = 7 gives location() + "TEMP/7".
  name->append('/').append(prefix != nullptr ? prefix : "").append(n);
  return name;
}

std::unique_ptr<String> System::tempFileName(const String& name) {
  std::unique_ptr<String> path = tempDirectory();
  path->append('/').append(name);
  return path;
}
