// The server environment: the installation's own settings (connection limit, the dispatcher's log, the size
// of the public-session pool) and the defaults of every environment, read from P/lib/server.env or, when that
// file does not exist, from the server environment's registry key.
#ifndef MORVANE_LIB_SERVERCONFIG_H_
#define MORVANE_LIB_SERVERCONFIG_H_

#include "lib/EnvironmentFile.h"
#include "lib/Object.h"
#include "lib/PropertyList.h"
#include "lib/SettingTable.h"
#include "lib/String.h"

class ServerConfig : public Object {
 public:
  // The file read when load() is given no name.
  static constexpr const char* FileName = "server.env";

  ServerConfig();
  ServerConfig(const ServerConfig&) = delete;
  ServerConfig& operator=(const ServerConfig&) = delete;
  ~ServerConfig() override;

  // Reads name (null means "server.env"): an absolute path as it is, any other name in the "lib" folder of
  // the installation. When the file does not exist the registry key of the server environment is read instead
  // (a missing key leaves the settings empty). Throws CannotOpenFileException when the file exists but cannot
  // be read.
  void load(const char* name = nullptr);

  // The value of name, or null; the ServerConfig keeps it.
  const String* get(const char* name) const;
  const String* get(const String& name) const;
  // Every setting, names compared ignoring case.
  const PropertyList<String>& properties() const { return settings_; }

  // The server keys (rows of lib/SettingTable.h), numbers with their defaults when absent; text that is no
  // number reads as 0.
  // The most connection servers that may run at once; 0: no limit, below 0: every login refused. Default 0.
  int maxconnection() const;
  // 0 or less: the public-session handler logs nothing; 1: access and error messages; 2 or more: also debug
  // messages. Default 0.
  int serverloglevel() const;
  // Sessions in the public-session pool; 0 or less: no pool. Default 0.
  int numberpublicsessions() const;
  // The most sessions the pool may grow to while visitors wait; at or below numberpublicsessions (the
  // default 0) the pool keeps its size.
  int maxpublicsessions() const;
  // Seconds a public session handed to a front end may go unused before the pool takes it back. 1 to 600,
  // default 3.
  int publichandoutwait() const;
  // The most public sessions one peer (a local account; every peer on the TCP service together) holds at once
  // while requests of other peers wait. 1 to
  // 4096, default 2.
  int maxpeersessions() const;
  // The public-session handler's log file; null (the default) sends its messages to the event log.
  const String* serverlog() const;
  // Where the dispatcher's metrics listener listens ("PORT" or "ADDRESS:PORT"); null: no listener.
  const String* metricsaddress() const;
  // The public-session pool: numberpublicsessions, cut to maxconnection when that is above 0 and smaller.
  int publicSessionPoolSize() const;
  // The most sessions the pool grows to while visitors wait: maxpublicsessions, never below the pool's size
  // and cut to maxconnection like it.
  int publicSessionPoolMaximum() const;

 private:
  int number(SettingId id) const;

  SettingList settings_;
};

#endif  // MORVANE_LIB_SERVERCONFIG_H_
