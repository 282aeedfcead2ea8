// An environment: the settings a connection server runs its session with (database, account, first page, logs
// and time limits), read from the registry after the server environment, which supplies installation-wide
// defaults. Also the registry layout that all environments share.
#ifndef MORVANE_LIB_CONFIG_H_
#define MORVANE_LIB_CONFIG_H_

#include <memory>

#include "lib/Object.h"
#include "lib/PropertyList.h"
#include "lib/String.h"
#include "lib/platform/RegistryLayout.h"

class Config : public Object {
 public:
  // The registry key below which every environment lies.
  static constexpr const char* Root = kRegistryEnvironmentsRoot;

  // The kinds of environment, numbered as the tools number them.
  static constexpr int ServerKind = 1;
  static constexpr int PublicKind = 2;
  static constexpr int ApplicationKind = 3;
  static constexpr int DefaultKind = 4;

  // The key below Root that holds the environments of kind: "SERVERENV", "APPLICATIONENV", "DEFAULTENV", and
  // "PUBLICENV" for every other number.
  static const char* kindKey(int kind);
  // The full registry path of the environment name of kind: Root, the kind's key and name, joined by "\\".
  static std::unique_ptr<String> environmentPath(int kind, const char* name);
  // The kind load() reads for name: PublicKind for "public", DefaultKind for "default" (in any case),
  // ApplicationKind for every other name.
  static int kindOf(const char* name);
  // True when path is the public environment's registry path, compared ignoring case.
  static bool isPublicPath(const String& path);
  // The leading number of a setting's text (0 when there is none), held to the range of an int.
  static int numberOf(const String& text);

  // The defaults: no texts, acsloglevel and errorloglevel 1, debugloglevel 0, idletimeout 20, busytimeout
  // absent, reloadafter 1000.
  Config();
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;
  ~Config() override;

  // Applies the server environment and then the environment name (null means "default"; "/" separates the
  // parts of a name, like "\\"). Throws FileNotFoundException when the environment does not exist.
  void load(const char* name);
  // Applies settings: each text key present replaces its field, each number key present sets its field to the
  // value's leading number (0 when there is none); "timeout" goes before "idletimeout". Absent keys leave
  // their fields alone; unknown keys are ignored.
  void apply(const PropertyList<String>& settings);

  // Text settings: null when not set.
  const String* homepage() const { return homepage_.get(); }
  const String* logoutpage() const { return logoutpage_.get(); }
  const String* dbname() const { return dbname_.get(); }
  const String* dbenvfile() const { return dbenvfile_.get(); }
  const String* userid() const { return userid_.get(); }
  const String* passwd() const { return passwd_.get(); }
  const String* acslog() const { return acslog_.get(); }
  const String* errorlog() const { return errorlog_.get(); }
  const String* debuglog() const { return debuglog_.get(); }

  // Number settings. Time values are minutes, as stored; busytimeout() is -1 when the key is absent, which
  // like every value outside 0 to 180 leaves a public session its default busy limit.
  int idletimeout() const { return idletimeout_; }
  int busytimeout() const { return busytimeout_; }
  int reloadafter() const { return reloadafter_; }
  int acsloglevel() const { return acsloglevel_; }
  int errorloglevel() const { return errorloglevel_; }
  int debugloglevel() const { return debugloglevel_; }

  // The registry path of the environment last loaded; empty before load().
  const String& registryPath() const { return registryPath_; }

  // The installation folder the program runs from, given by the program at start; null until then.
  void setLocation(const String& location);
  const String* location() const { return location_.get(); }

 private:
  std::unique_ptr<String> homepage_;
  std::unique_ptr<String> logoutpage_;
  std::unique_ptr<String> dbname_;
  std::unique_ptr<String> dbenvfile_;
  std::unique_ptr<String> userid_;
  std::unique_ptr<String> passwd_;
  std::unique_ptr<String> acslog_;
  std::unique_ptr<String> errorlog_;
  std::unique_ptr<String> debuglog_;
  int idletimeout_;
  int busytimeout_;
  int reloadafter_;
  int acsloglevel_;
  int errorloglevel_;
  int debugloglevel_;
  String registryPath_;
  std::unique_ptr<String> location_;
};

#endif  // MORVANE_LIB_CONFIG_H_
