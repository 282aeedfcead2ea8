// The environment importer: reading and checking a file, then storing it in the registry or converting it.
#include "tools/envimport/EnvironmentImporter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/AsciiCase.h"
#include "lib/Config.h"
#include "lib/EnvironmentFile.h"
#include "lib/RegistryKey.h"
#include "lib/SettingTable.h"
#include "lib/String.h"
#include "lib/platform/Registry.h"
#include "tools/envimport/EnvironmentKeys.h"
#include "tools/envimport/KeyAdvice.h"

namespace {

constexpr const char* kFileScheme = "file://";

// The format version the tools write into every environment that lacks one.
const Setting& protocolVersion() { return setting(SettingId::Protocolversion); }

// Sends each message to the window, or without one its console text to standard error.
class Reporter {
 public:
  explicit Reporter(ImportWindow* window) : window_(window) {}

  void error(const String& consoleText, const char* windowText) {
    show(consoleText, windowText, ImportWindow::ErrorIcon);
  }
  void warning(const String& consoleText, const char* windowText) {
    show(consoleText, windowText, ImportWindow::WarningIcon);
  }
  // A failure that has no text of the editor's own: the window shows the console text.
  void error(const String& text) { show(text, text.text(), ImportWindow::ErrorIcon); }
  void warning(const String& text) { show(text, text.text(), ImportWindow::WarningIcon); }

 private:
  void show(const String& consoleText, const char* windowText, ImportWindow::Icon icon) {
    if (window_ != nullptr) {
      window_->showMessage(windowText, icon);
    } else {
      std::fputs(consoleText.text(), stderr);
    }
  }

  ImportWindow* window_;
};

// Environment values are named by their key in lower case, whatever the file's spelling.
String lowerCase(const char* name) {
  String result;
  for (const char* c = name; *c != '\0'; ++c) {
    result.append(asciiLower(*c));
  }
  return result;
}

bool holdsBlank(const String& value) { return value.indexOf(' ') >= 0 || value.indexOf('\t') >= 0; }

// Reports the keys the kind does not know and drops them; false when the window's user declines to go on.
bool dropUnknownKeys(ImportWindow* window, SettingList& settings, int kind) {
  String lines;
  auto names = settings.keys();
  for (names->first(); const char* name = names->current(); names->next()) {
    if (isKnownKey(name, kind)) continue;
    String line(name);
    line.append(" = ").append(*settings.get(name)).append('\n');
    if (window == nullptr) std::fputs(line.text(), stderr);
    lines.append(line);
  }
  if (lines.length() == 0) return true;
  if (window != nullptr) {
    String text(ImportWindow::InvalidLinesText);
    text.append(lines).append(ImportWindow::ImportValidLinesText);
    if (!window->askYesNo(text.text(), ImportWindow::ErrorIcon)) return false;
  }
  for (names->first(); const char* name = names->current(); names->next()) {
    if (!isKnownKey(name, kind)) settings.erase(name);
  }
  return true;
}

bool lacksMandatoryKey(const SettingList& settings, int kind) {
  for (const char* const* key = mandatoryKeys(kind); *key != nullptr; ++key) {
    if (settings.get(*key) == nullptr) return true;
  }
  return false;
}

String registryFailure(const char* what, const String& path, int code) {
  String text(what);
  text.append(' ').append(path).append(": ").append(registryErrorText(code)).append('\n');
  return text;
}

// Replaces the environment name of kind by settings as a whole.
bool store(ImportWindow* window, Reporter& report, const SettingList& settings, const char* name, int kind,
           bool overwrite) {
  std::unique_ptr<String> path = Config::environmentPath(kind, name);
  RegistryKey key(path->text());
  if (key.exists()) {
    if (window != nullptr) {
      if (!window->askYesNo(ImportWindow::ReplaceEnvironmentText, ImportWindow::QuestionIcon)) return false;
    } else if (!overwrite) {
      return false;
    }
    // Deleting the whole key, rather than writing over it, is what keeps values the new file lacks from
    // surviving the import.
    if (int code = key.remove(); code != 0) {
      report.error(registryFailure("Unable to replace environment", *path, code));
      return false;
    }
  }

  auto names = settings.keys();
  for (names->first(); const char* entry = names->current(); names->next()) {
    const String* value = settings.get(entry);
    if (holdsBlank(*value)) {
      String text("Warning: the value of ");
      text.append(entry).append(" holds a blank; the servers read it only up to the first blank\n");
      report.warning(text);
    }
    if (int code = key.setValue(lowerCase(entry).text(), value->text()); code != 0) {
      report.error(registryFailure("Unable to store environment", *path, code));
      return false;
    }
  }
  if (settings.get(protocolVersion().name) == nullptr) {
    if (int code = key.setValue(protocolVersion().name, protocolVersion().defaultText); code != 0) {
      report.error(registryFailure("Unable to store environment", *path, code));
      return false;
    }
  }
  return true;
}

// Copies file to standard output; a file without a protocol version gets its first home page as a file
// address, followed by the version.
bool convert(Reporter& report, const char* path, const SettingList& settings) {
  EnvironmentFile file;
  if (!file.open(path)) {
    String text("Unable to open file ");
    text.append(path).append('\n');
    report.error(text, ImportWindow::CannotOpenFileText);
    return false;
  }
  bool versioned = settings.get(protocolVersion().name) != nullptr;
  bool endsLine = true;
  while (file.readLine()) {
    if (!versioned && file.recognise() == EnvironmentFile::SettingLine &&
        String(file.name()).equals(setting(SettingId::Homepage).name, String::IgnoreCase)) {
      String value(file.value());
      // A home page already written as a file address keeps it once.
      const char* scheme = value.startsWith(kFileScheme, String::IgnoreCase) ? "" : kFileScheme;
      std::printf("%s=%s%s\n", file.name(), scheme, value.text());
      std::printf("%s=%s\n", protocolVersion().name, protocolVersion().defaultText);
      versioned = true;
      endsLine = true;
      continue;
    }
    std::fputs(file.line(), stdout);
    std::size_t length = std::strlen(file.line());
    endsLine = length > 0 && file.line()[length - 1] == '\n';
  }
  // Without a home page to put it after, the version still has to be there.
  if (!versioned) {
    if (!endsLine) std::fputc('\n', stdout);
    std::printf("%s=%s\n", protocolVersion().name, protocolVersion().defaultText);
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

bool importArgumentFits(const char* argument) {
  if (std::strlen(argument) < kImportArgumentSize) return true;
  std::fprintf(stderr, "Argument too long (at most %zu characters): %s\n", kImportArgumentSize - 1, argument);
  return false;
}

bool importEnvironment(ImportWindow* window, const char* file, const char* name, int kind, bool overwrite) {
  Reporter report(window);
  bool converting = name == nullptr;
  if (!converting && (std::strchr(name, '\\') != nullptr || std::strchr(name, '/') != nullptr)) {
    report.error(String("Invalid characters specified in environment name\n"), ImportWindow::IllegalNameText);
    return false;
  }

  SettingList settings;
  EnvironmentFile reader;
  std::vector<int> skipped;
  bool opened = reader.open(file);
  if (opened) reader.readInto(settings, &skipped);
  if (!opened || reader.failed()) {
    String text("Unable to open file ");
    text.append(file).append('\n');
    report.error(text, ImportWindow::CannotOpenFileText);
    return false;
  }

  // On the command line the lines above are followed by advice that names what to change. A line that is
  // no setting is named by its number alone: it may hold a value that was meant to stay unseen.
  std::string advice;
  if (!converting && window == nullptr) {
    for (int line : skipped) {
      std::fprintf(stderr,
                   "Skipped line %d of %s: it is no \"name = value\" setting, comment or blank line\n", line,
                   file);
    }
    auto names = settings.keys();
    for (names->first(); const char* key = names->current(); names->next()) {
      if (!isKnownKey(key, kind)) advice += unknownKeyAdvice(key, kind);
    }
    for (const char* const* key = mandatoryKeys(kind); *key != nullptr; ++key) {
      if (settings.get(*key) == nullptr) advice += missingKeyAdvice(*key);
    }
  }
  if (!converting && !dropUnknownKeys(window, settings, kind)) return false;
  if (lacksMandatoryKey(settings, kind)) {
    report.warning(String("Mandatory parameter missing\n"), ImportWindow::MandatoryMissingText);
  }
  std::fputs(advice.c_str(), stderr);
  return converting ? convert(report, file, settings)
                    : store(window, report, settings, name, kind, overwrite);
}
