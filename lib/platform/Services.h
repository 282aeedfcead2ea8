// Ports of TCP services by name: first the installation's own P/lib/services (services(5) format, so an
// installation or a test can choose its ports), then the system's services database.
#ifndef MORVANE_LIB_PLATFORM_SERVICES_H_
#define MORVANE_LIB_PLATFORM_SERVICES_H_

class Services {
 public:
  // The TCP port (host byte order) of service, by name or alias, or 0 when neither database defines it.
  static int tcpPort(const char* service);
  // The TCP port of service in the services file at path, or 0 when the file lacks it or cannot be read.
  static int tcpPortInFile(const char* path, const char* service);
  // tcpPort(service), else defaultPort; throws CannotGetServiceException when that is 0 too.
  static int choosePort(const char* service, int defaultPort);
};

#endif  // MORVANE_LIB_PLATFORM_SERVICES_H_
