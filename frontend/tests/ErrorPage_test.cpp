// The front end's error pages and the codes of connection failures.
#include "frontend/ErrorPage.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/tests/FrontendTestSupport.h"

namespace {

// Checks the mapping between connection failures and error pages from both ends. The first test
// goes from code to message and on to the finished page, comparing the whole output with a page
// built by the test helpers. The second goes from exception object to code. Codes 2004 and 2005
// occur in the first test alone, as no exception here yields them.
TEST(ErrorPageTest, EveryCodeHasItsPage) {
  const struct {
    int code;
    const char* message;
  } cases[] = {
      {2000, "Cannot get host info."},
      {2001, "Cannot get service."},
      {2002, "Cannot create socket."},
      {2003, "Unable to contact Morvane server.<br>Please contact the server administrator."},
      {2004, "Already logged out."},
      {2005, "Timeout occured."},
      {2006, "Unexpected eof."},
      {2007, "Syntax error."},
      {2008, "Cannot load winsock dll."},
      {2009, "Cannot convert socket to fd."},
      {2010, "Cannot convert Named Pipe to fd."},
      {2011, "Failed to create Named Pipe."},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(ErrorPage::message(c.code), c.message);
    // The Last-Modified date changes from run to run, so it is masked before the comparison;
    // everything else must match byte for byte.
    EXPECT_EQ(maskDate(ErrorPage::text(c.code)->text()), expectedErrorPage(c.code, c.message)) << c.code;
  }
  // The table runs from 2000 to 2011, so these are the nearest codes outside it: an unknown code
  // gives a null pointer, not an empty text.
  EXPECT_EQ(ErrorPage::message(1999), nullptr);
  EXPECT_EQ(ErrorPage::message(2012), nullptr);
}

TEST(ErrorPageTest, ConnectionFailuresAndTheirCodes) {
  EXPECT_EQ(ErrorPage::codeOf(CannotGetHostInfoException()), 2000);
  EXPECT_EQ(ErrorPage::codeOf(CannotGetServiceException()), 2001);
  EXPECT_EQ(ErrorPage::codeOf(CannotCreateSocketException()), 2002);
  EXPECT_EQ(ErrorPage::codeOf(CannotConnectSocketException()), 2003);
  EXPECT_EQ(ErrorPage::codeOf(UnexpectedEofException()), 2006);
  EXPECT_EQ(ErrorPage::codeOf(CannotLoadWinSockException()), 2008);
  EXPECT_EQ(ErrorPage::codeOf(CannotConvertSocketToFdException()), 2009);
  EXPECT_EQ(ErrorPage::codeOf(CannotConvertNamedPipeToFdException()), 2010);
  EXPECT_EQ(ErrorPage::codeOf(CannotCreateNamedPipeException()), 2011);
  // Everything else, the other pipe and network failures included, is a syntax error.
  EXPECT_EQ(ErrorPage::codeOf(CannotOpenNamedPipeException()), 2007);
  EXPECT_EQ(ErrorPage::codeOf(NetworkException()), 2007);
  EXPECT_EQ(ErrorPage::codeOf(FileNotFoundException()), 2007);
  EXPECT_EQ(ErrorPage::codeOf(Exception()), 2007);
}

}  // namespace
