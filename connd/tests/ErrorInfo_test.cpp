// The error information: catalogue messages with and without their argument, texts of its own, the error
// document byte for byte, and HTML escaping of what is not the catalogue's.
#include "connd/ErrorInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "connd/tests/ConndTestSupport.h"
#include "lib/System.h"

namespace {

// The installation is built anew for each test, before its body asks for a message.
class ErrorInfoTest : public ::testing::Test {
 protected:
  TestInstallation installation;
};

// An argument is placed where the message has room for one, as in 'userid(bob)', and is dropped
// where it has none, as with 3002. Codes without an entry, 4711 and 2999, share one text but keep
// their own number in code() and in the page's heading.
TEST_F(ErrorInfoTest, CatalogueMessagesWithAndWithoutTheirArgument) {
  const std::vector<std::tuple<int, const char*, std::string>> cases = {
      {3006, nullptr, "Failed to access the environment."},
      {3002, "ignored", "Syntax error."},
      {3005, nullptr, "Failed to open log file because access permission was denied."},
      {3005, "/var/log/a.log",
       "Failed to open log file /var/log/a.log because access permission was denied."},
      {3007, nullptr, "Failed to open error log file because access permission was denied."},
      {3007, "e.log", "Failed to open error log file e.log because access permission was denied."},
      {3026, nullptr, "Failed to connect to the database. 'userid' or 'passwd' is incorrect."},
      {3026, "bob", "Failed to connect to the database. 'userid(bob)' or 'passwd' is incorrect."},
      {3027, nullptr, "Failed to end database session"},
      {3000, nullptr, "System error."},
      {4711, nullptr, "Error message doesn't entry"},
      {2999, nullptr, "Error message doesn't entry"},
  };
  for (const auto& [code, argument, message] : cases) {
    ErrorInfo error(code, argument);
    EXPECT_EQ(error.code(), code);
    EXPECT_EQ(std::string(error.message()), message) << code;
    EXPECT_EQ(maskDate(error.page()), expectedErrorPage(std::to_string(code) + " : " + message)) << code;
  }
}

// message() returns the argument as it was given, while page() turns each of the five HTML special
// characters into its entity.
TEST_F(ErrorInfoTest, InsertedArgumentIsEscapedInTheDocumentOnly) {
  ErrorInfo error(3005, "/tmp/<b>&\"'.log");
  EXPECT_EQ(std::string(error.message()),
            "Failed to open log file /tmp/<b>&\"'.log because access permission was denied.");
  EXPECT_EQ(
      maskDate(error.page()),
      expectedErrorPage("3005 : Failed to open log file /tmp/&lt;b&gt;&amp;&quot;&#39;.log because access "
                        "permission was denied."));
}

// The <br> comes from the catalogue and has to reach the browser as markup. Escaping therefore
// applies to the inserted argument, not to the finished message.
TEST_F(ErrorInfoTest, TheCataloguesOwnMarkupStays) {
  ErrorInfo error(3025, nullptr);
  EXPECT_EQ(
      maskDate(error.page()),
      expectedErrorPage("3025 : Access to template denied.<br>You must be logged in to use this template."));
}

// Without a code the heading has no number and colon in front. None of the text comes from the
// catalogue, so all of it is escaped.
TEST_F(ErrorInfoTest, TextOfItsOwnHasNoCodeAndIsEscaped) {
  ErrorInfo error("no such class <Shop::Item> & more");
  EXPECT_EQ(error.code(), 0);
  EXPECT_EQ(std::string(error.message()), "no such class <Shop::Item> & more");
  EXPECT_EQ(maskDate(error.page()), expectedErrorPage("no such class &lt;Shop::Item&gt; &amp; more"));
}

TEST_F(ErrorInfoTest, MissingCatalogueGivesTheLookupFailureText) {
  // The path is changed before the ErrorInfo is made, so its lookup meets the missing file. The
  // requested code 3006 still appears in the heading, in front of the substitute text.
  System::setMessageDll(installation.path("none.cat").c_str());
  ErrorInfo error(3006, nullptr);
  EXPECT_EQ(std::string(error.message()), "Failed to load Message DLL");
  EXPECT_EQ(maskDate(error.page()), expectedErrorPage("3006 : Failed to load Message DLL"));
}

TEST_F(ErrorInfoTest, PageCarriesAnHttpDate) {
  ErrorInfo error(3002, nullptr);
  const std::string page = error.page();
  // Masking changes the page only if it finds a date. Without this check the other tests, which
  // compare masked pages, could pass on a page that has none.
  EXPECT_NE(maskDate(page), page);
}

}  // namespace
