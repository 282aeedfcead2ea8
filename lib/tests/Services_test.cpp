// Ports of TCP services: the installation's services file before the system's database, then the caller's
// default.
#include "lib/platform/Services.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <string>

#include "lib/Exception.h"
#include "lib/tests/StreamTestSupport.h"

namespace {

// GoogleTest builds a new fixture object for each test, so each test starts with an installation_
// of its own.
class ServicesTest : public ::testing::Test {
 protected:
  OwnInstallation installation_;
};

TEST_F(ServicesTest, ReadsTheServicesFileFormat) {
  std::string path = installation_.path("services");
  writeWholeFile(path,
                 "# Morvane's own services\n"
                 "\n"
                 "morvane\t\t19999/tcp\t\t\t# the dispatcher\n"
                 "morvanep  18876/udp\n"
                 "morvanep  18877/tcp   pool public-pool\n"
                 "broken    notaport/tcp\n"
                 "toolarge  70000/tcp\n"
                 "# commented 1234/tcp\n"
                 "trailing  2345/tcp#nospace\n"
                 "noport\n"
                 "crlf 3456/tcp\r\n");
  struct Case {
    const char* service;
    int port;
  };
  // A name stands for its tcp line only: morvanep is found at 18877 although its udp line with
  // 18876 comes first. Aliases count as names, case matters, and a comment may begin right after
  // the protocol. A port that is no number, or one above 65535 such as 70000, gives 0.
  const Case cases[] = {
      {"morvane", 19999}, {"morvanep", 18877}, {"pool", 18877},  {"public-pool", 18877},
      {"broken", 0},      {"toolarge", 0},     {"commented", 0}, {"trailing", 2345},
      {"noport", 0},      {"crlf", 3456},      {"MORVANE", 0},   {"", 0},
      {"absent", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Services::tcpPortInFile(path.c_str(), c.service), c.port) << c.service;
  // An unreadable file and a null name give the same 0 as an undefined service, so a caller cannot
  // tell these apart.
  EXPECT_EQ(Services::tcpPortInFile(installation_.path("missing").c_str(), "morvane"), 0);
  EXPECT_EQ(Services::tcpPortInFile(path.c_str(), nullptr), 0);
}

TEST_F(ServicesTest, TheInstallationComesBeforeTheSystemAndTheDefaultComesLast) {
  servent* system = getservbyname("ssh", "tcp");
  if (system == nullptr) GTEST_SKIP() << "the system's services database does not define ssh";
  // s_port is an int holding 16 bits in network byte order, so it is narrowed before ntohs turns
  // it round.
  int systemPort = ntohs(static_cast<uint16_t>(system->s_port));
  // This has to run before writeServices below, while ssh still comes from the system's database.
  EXPECT_EQ(Services::tcpPort("ssh"), systemPort);
  installation_.writeServices("ssh 2222/tcp\nmvonly 3333/tcp\n");
  EXPECT_EQ(Services::tcpPort("ssh"), 2222);
  EXPECT_EQ(Services::choosePort("mvonly", 9999), 3333);
  EXPECT_EQ(Services::choosePort("mv-undefined", 9999), 9999);
  EXPECT_EQ(Services::tcpPort("mv-undefined"), 0);
  // A default of 0 means that there is none, so the failed lookup becomes an exception instead of
  // port 0.
  EXPECT_THROW(Services::choosePort("mv-undefined", 0), CannotGetServiceException);
  EXPECT_THROW(Services::choosePort(nullptr, 0), CannotGetServiceException);
}

}  // namespace
