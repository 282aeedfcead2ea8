// Every exception reports its own class name, through any base it is caught by.
#include "lib/Exception.h"

#include <gtest/gtest.h>

TEST(ExceptionTest, RootReportsUnknown) {
  Exception e;
  EXPECT_STREQ(e.name(), "Unknown Exception");
  EXPECT_EQ(e.message(), nullptr);
}

TEST(ExceptionTest, CaughtByFamilyBaseKeepsMostDerivedName) {
  try {
    throw CannotOpenNamedPipeException();
  } catch (NetworkException& e) {
    EXPECT_STREQ(e.name(), "CannotOpenNamedPipeException");
  }
  try {
    throw FileNotFoundException("No such file or directory");
  } catch (Exception& e) {
    EXPECT_STREQ(e.name(), "FileNotFoundException");
    EXPECT_STREQ(e.message(), "No such file or directory");
  }
  try {
    throw TemplateAccessDeniedException();
  } catch (DataBaseException& e) {
    EXPECT_STREQ(e.name(), "TemplateAccessDeniedException");
  }
}

TEST(ExceptionTest, CopiesKeepNameAndMessage) {
  IOException original("disk full");
  Exception copy = original;  // sliced to the root, as a handler that copies would see it
  EXPECT_STREQ(copy.name(), "IOException");
  EXPECT_STREQ(copy.message(), "disk full");
  try {
    try {
      throw PermissionDeniedException("denied");
    } catch (IOException& e) {
      IOException rethrown = e;
      throw rethrown;
    }
  } catch (Exception& e) {
    EXPECT_STREQ(e.name(), "PermissionDeniedException");
    EXPECT_STREQ(e.message(), "denied");
  }
}
