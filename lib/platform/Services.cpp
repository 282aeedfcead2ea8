// Looking a TCP service up in services(5) files: the installation's own one, then the system's database.
#include "lib/platform/Services.h"

#include <netdb.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lib/Exception.h"
#include "lib/System.h"

namespace {

// Finds the TCP port of a named service by asking several sources in turn. choosePort calls
// tcpPort, which reads the installation's file through tcpPortInFile and turns to the system's
// database only when that gives 0. Zero stands for "not found" at every level, so an unreadable
// file, a malformed line and an unknown name all lead on to the next source. The caller's default
// comes last.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The port of a "port/protocol" field for protocol tcp, or 0.
int tcpPortOf(const char* field) {
  char* end = nullptr;
  long port = std::strtol(field, &end, 10);
  // The rest after the digits must be exactly "/tcp": "80/tcp" gives 80, while "80/udp", "80" and
  // "70000/tcp" give 0.
  if (end == field || port <= 0 || port > 65535 || std::strcmp(end, "/tcp") != 0) return 0;
  return static_cast<int>(port);
}

// The port line defines for service: "name port/protocol [alias ...] [# comment]".
int portInLine(char* line, const char* service) {
  char* comment = std::strchr(line, '#');
  // Cutting the comment off before splitting keeps its words from being taken for aliases; a line
  // that is all comment then yields no name.
  if (comment != nullptr) *comment = '\0';
  char* saved = nullptr;
  const char* blanks = " \t\r\n";
  // strtok_r writes terminators into line and keeps its place in saved, so the alias loop below
  // goes on right after the port field.
  char* name = strtok_r(line, blanks, &saved);
  char* portField = strtok_r(nullptr, blanks, &saved);
  if (name == nullptr || portField == nullptr) return 0;
  int port = tcpPortOf(portField);
  if (port == 0) return 0;
  if (std::strcmp(name, service) == 0) return port;
  for (char* alias = strtok_r(nullptr, blanks, &saved); alias != nullptr;
       alias = strtok_r(nullptr, blanks, &saved)) {
    if (std::strcmp(alias, service) == 0) return port;
  }
  return 0;
}

int systemTcpPort(const char* service) {
  servent entry;
  servent* found = nullptr;
  char buffer[4096];
  // A name that is not in the database can also return 0, with found left null, so both are
  // tested.
  if (getservbyname_r(service, "tcp", &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return 0;
  }
  return ntohs(static_cast<uint16_t>(found->s_port));
}

}  // namespace

int Services::tcpPortInFile(const char* path, const char* service) {
  if (path == nullptr || service == nullptr || *service == '\0') return 0;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "re"));
  if (!file) return 0;
  // getline allocates this buffer, grows it as needed and reuses it for each line, so one free
  // after the loop is enough.
  char* line = nullptr;
  std::size_t capacity = 0;
  int port = 0;
  while (port == 0 && getline(&line, &capacity, file.get()) >= 0) port = portInLine(line, service);
  std::free(line);
  return port;
}

int Services::tcpPort(const char* service) {
  if (service == nullptr || *service == '\0') return 0;
  int port = 0;
  try {
    std::unique_ptr<String> location = System::location();
    if (location) {
      std::string path = location->text();
      path += "lib/services";
      port = tcpPortInFile(path.c_str(), service);
    }
  } catch (const Exception&) {
    // Without an installation folder there is only the system's database.
  }
  return port != 0 ? port : systemTcpPort(service);
}

int Services::choosePort(const char* service, int defaultPort) {
  int port = tcpPort(service);
  if (port != 0) return port;
  if (defaultPort == 0) throw CannotGetServiceException();
  return defaultPort;
}
