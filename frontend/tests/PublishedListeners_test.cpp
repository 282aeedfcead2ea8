// The front end finds the dispatcher where the dispatcher published its listeners (P/run/morvaned.listeners):
// there first, the lookup of the computer name and the services file only when nothing listens there any
// more, and never from a file that someone other than the installation could have written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frontend/tests/FrontendTestSupport.h"

namespace {

// The two pages differ only so that the program's output shows which server answered.
const std::string kPublishedPage = "Content-type: text/html\r\n\r\npublished";
const std::string kLookedUpPage = "Content-type: text/html\r\n\r\nlooked up";
// What a login with an empty query sends: a dash for each of the missing user id and password, and
// the fallback client name "host name ?" in encoded form. There is no serverUrl block, since no
// host is given.
const std::string kDialogue = "LGIN\r\nUSER - -\r\nSVAR clientName\r\nhost+name+%3F\n#\r\nDONE\r\n";

// Most tests offer two servers, one named in the published file and one reached through the
// lookup, and then check which of them was spoken to. Setting up both makes a wrong choice visible
// as the other page instead of a mere failure.
class PublishedListenersTest : public ::testing::Test {
 protected:
  // The path is joined without a separator, so location() has to end with a slash.
  std::string file() const { return installation_.location() + "run/morvaned.listeners"; }
  void publish(const std::string& text) const { writeWholeFile(file(), text); }
  // The form the front end accepts: service, address and port with single blanks between them and
  // a line end. The port is separate from the peer, so that a line can name a port where the peer
  // does not listen.
  static std::string line(const std::string& service, const ScriptedPeer& peer, int port) {
    return service + " " + peer.address() + " " + std::to_string(port) + "\n";
  }
  // A connection server that logs the public account in and answers with page.
  static std::unique_ptr<ScriptedPeer> server(const std::string& page) {
    // The peer is returned before it is started. Its port is already known, so a test can publish
    // it or enter it in the services first and call start() afterwards.
    std::unique_ptr<ScriptedPeer> peer = ScriptedPeer::tcp();
    peer->greet(kGreeting)
        .on("LGIN", kUseridPrompt)
        .on("USER", kLoginVariables)
        .on("SVAR", kLoginVariables)
        .on("DONE", kLoginReplies + page, true);
    return peer;
  }
  ProgramResult login(ProgramRun how = {}) const {
    return installation_.runCgi("zdb-login.exe", {"REQUEST_METHOD=GET", "QUERY_STRING="}, how);
  }

  FrontendInstallation installation_;
};

TEST_F(PublishedListenersTest, ALoginGoesWhereTheFileSays) {
  std::unique_ptr<ScriptedPeer> published = server(kPublishedPage);
  std::unique_ptr<ScriptedPeer> lookedUp = server(kLookedUpPage);
  installation_.setServices(lookedUp->port(), unusedPort());
  // The line of the other service comes first and names a port where nobody listens. A front end
  // that took the first line whatever its service would miss the published server and end up at
  // the looked-up one.
  publish(line("morvanep", *published, unusedPort()) + line("morvane", *published, published->port()));
  published->start();
  lookedUp->start();

  ProgramResult result = login();

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kPublishedPage);
  EXPECT_EQ(published->received(), kDialogue);
  EXPECT_EQ(lookedUp->received(), "");
}

TEST_F(PublishedListenersTest, ALoginNeedsNoNameLookupWithTheFile) {
  if (!canRenameHost()) GTEST_SKIP() << "the computer name of a test process cannot be changed here";
  std::unique_ptr<ScriptedPeer> published = server(kPublishedPage);
  publish(line("morvane", *published, published->port()));
  published->start();
  ProgramRun how;
  // This name resolves to no address, so a login that still looked up the computer name would
  // fail.
  how.hostName = "mv-no-such-host.invalid";

  ProgramResult result = login(how);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kPublishedPage);
  EXPECT_EQ(published->received(), kDialogue);
}

TEST_F(PublishedListenersTest, AnAddressWhereNothingListensFallsBackToTheLookup) {
  std::unique_ptr<ScriptedPeer> lookedUp = server(kLookedUpPage);
  installation_.setServices(lookedUp->port(), unusedPort());
  // What a dispatcher that was killed leaves behind.
  publish(line("morvane", *lookedUp, unusedPort()));
  lookedUp->start();

  ProgramResult result = login();

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kLookedUpPage);
  EXPECT_EQ(lookedUp->received(), kDialogue);
}

// The file and the services name different ports without a listener. The message must hold the one
// from the services, which shows that the lookup was tried last and that its failure is the one
// reported.
TEST_F(PublishedListenersTest, WithNeitherTheFailureNamesTheLookedUpHostAndPort) {
  const int nobody = unusedPort();
  installation_.setServices(nobody, unusedPort());
  // Never started; it only supplies an address for the line.
  std::unique_ptr<ScriptedPeer> gone = ScriptedPeer::tcp();
  publish(line("morvane", *gone, unusedPort()));

  ProgramResult result = login();

  EXPECT_EQ(maskDate(result.out),
            expectedErrorPage(
                2003, "Unable to contact Morvane server.<br>Please contact the server administrator."));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("host " + hostName()), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("port " + std::to_string(nobody)), std::string::npos) << result.err;
}

TEST_F(PublishedListenersTest, APublicGetGoesWhereTheFileSays) {
  std::unique_ptr<ScriptedPeer> published = ScriptedPeer::tcp();
  std::unique_ptr<ScriptedPeer> lookedUp = ScriptedPeer::tcp();
  // CANCEL refuses the session, so the program ends with status 1 and the test needs no further
  // dialogue. The request that arrived is enough to tell which server was chosen.
  published->on("REQUESTSESSION", "CANCEL\n", true);
  lookedUp->on("REQUESTSESSION", "CANCEL\n", true);
  // The second port is the one a public get looks up; a login uses the first. In the file the
  // matching services are morvanep and morvane.
  installation_.setServices(unusedPort(), lookedUp->port());
  publish(line("morvane", *published, unusedPort()) + line("morvanep", *published, published->port()));
  published->start();
  lookedUp->start();

  ProgramResult result = installation_.runCgi("zdb-get.exe", {"REQUEST_METHOD=GET", "QUERY_STRING="});

  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(published->received(), "REQUESTSESSION\r\n");
  EXPECT_EQ(lookedUp->received(), "");
}

// A file the front end must not believe: the login goes to the looked-up dispatcher, and the address the
// file names hears nothing.
struct Forgery {
  // Also becomes the last part of the test's name, so it must be unique and free of blanks. The
  // test compares it with AnotherOwner to decide on skipping.
  const char* name;
  // Makes the file at path from a well-formed line that names the published peer.
  void (*make)(const std::string& path, const std::string& good);
};

// The mode is set by chmod after writing, because the umask could remove the write bits from a
// mode given at creation.
void writable(const std::string& path, const std::string& good, mode_t mode) {
  writeWholeFile(path, good);
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// Each entry spoils a single property of an otherwise good file, so a failing test points to the
// check concerned. The entries rely on the form of good: it ends with one line end, and its first
// 8 characters are "morvane" and a blank, which substr(8) cuts off.
const Forgery kForgeries[] = {
    {"WritableByOthers",
     [](const std::string& path, const std::string& good) { writable(path, good, 0646); }},
    {"WritableByTheGroup",
     [](const std::string& path, const std::string& good) { writable(path, good, 0664); }},
    {"ALink",
     [](const std::string& path, const std::string& good) {
       // The target is a well-formed file, so the link itself is the only reason to refuse it.
       writeWholeFile(path + ".elsewhere", good);
       std::filesystem::create_symlink(path + ".elsewhere", path);
     }},
    {"ANamedPipe",
     [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }},
    {"AnotherOwner",
     [](const std::string& path, const std::string& good) {
       writeWholeFile(path, good);
       // Without root the file keeps its owner and would be a valid one, which is why the test
       // skips this entry in that case.
       if (geteuid() == 0) {
         ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
       }
     }},
    {"NoLineEnd", [](const std::string& path,
                     const std::string& good) { writeWholeFile(path, good.substr(0, good.size() - 1)); }},
    {"ABadLineBesideAGoodOne",
     [](const std::string& path, const std::string& good) { writeWholeFile(path, good + "morvanep\n"); }},
    // Well-formed lines, more than the dispatcher ever writes.
    {"TooLong",
     [](const std::string& path, const std::string& good) {
       // The good line stands first, so reading just the beginning and accepting it would be
       // noticed. The 40 added lines have 24 characters each, 960 in all.
       std::string lines = good;
       for (int i = 0; i < 40; ++i) lines += "morvanep 127.0.0.1 " + std::to_string(1000 + i) + "\n";
       writeWholeFile(path, lines);
     }},
    {"TwoBlanks", [](const std::string& path,
                     const std::string& good) { writeWholeFile(path, "morvane  " + good.substr(8)); }},
    {"ATab", [](const std::string& path,
                const std::string& good) { writeWholeFile(path, "morvane\t" + good.substr(8)); }},
    {"AFourthField",
     [](const std::string& path, const std::string& good) {
       // The line end is taken off and put back after the extra field, so the line is complete and
       // only its number of fields is wrong.
       writeWholeFile(path, good.substr(0, good.size() - 1) + " 1\n");
     }},
};

class ForgedListenersTest : public PublishedListenersTest, public ::testing::WithParamInterface<Forgery> {};

TEST_P(ForgedListenersTest, IsIgnoredForTheLookup) {
  if (std::string(GetParam().name) == "AnotherOwner" && geteuid() != 0)
    GTEST_SKIP() << "only root can give a file to another account";
  std::unique_ptr<ScriptedPeer> published = server(kPublishedPage);
  std::unique_ptr<ScriptedPeer> lookedUp = server(kLookedUpPage);
  installation_.setServices(lookedUp->port(), unusedPort());
  // The forged file names a port where a willing server really listens. Believing it would thus
  // give a successful login with the published page, and not an unnoticed fallback to the lookup.
  GetParam().make(file(), line("morvane", *published, published->port()));
  published->start();
  lookedUp->start();

  ProgramResult result = login();

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, kLookedUpPage);
  EXPECT_EQ(lookedUp->received(), kDialogue);
  EXPECT_EQ(published->received(), "");
}

// Makes one test for each forgery, named after it, so that a failure or a single run can be told
// by name.
INSTANTIATE_TEST_SUITE_P(Forgeries, ForgedListenersTest, ::testing::ValuesIn(kForgeries),
                         [](const ::testing::TestParamInfo<Forgery>& info) { return info.param.name; });

}  // namespace
