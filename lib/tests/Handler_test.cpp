// Handlers: which function is called with what.
#include "lib/Handler.h"

#include <gtest/gtest.h>

namespace {

// Each function encodes its arguments in its result, so that a test sees exactly what it was given.
int two(int data, void* object) { return 1000000 + data * 100 + (object != nullptr ? 1 : 0); }
// The object counts 10 here instead of 1, which leaves the last digit for a: with data 7, no
// object and a = 2 the result is 2000702.
int three(int data, void* object, int a) { return 2000000 + data * 100 + (object != nullptr ? 10 : 0) + a; }
// The weights 3 and 1 tell a from b: invoke(2, 1) adds 2 * 3 + 1 = 7, while swapped arguments
// would add 5.
int four(int data, void* object, int a, int b) {
  return 3000000 + data * 100 + (object != nullptr ? 10 : 0) + a * 3 + b;
}
int self(Handler* handler) { return 4000000 + handler->data(); }

TEST(Handler, CallsItsFunctionWithDataObjectAndTheArgumentsItTakes) {
  int target = 0;
  struct Case {
    Handler handler;
    // An argument the caller leaves out reaches the function as zero, and one the function doesn't
    // take is dropped: four gets 0, 0 from invoke(), and two gives the same result for all three
    // calls.
    int expectedNone, expectedOne, expectedTwo;  // invoke(), invoke(2), invoke(2, 1)
  } cases[] = {
      {Handler(two, 7), 1000700, 1000700, 1000700},   {Handler(two, &target), 1000001, 1000001, 1000001},
      {Handler(three, 7), 2000700, 2000702, 2000702}, {Handler(three, &target), 2000010, 2000012, 2000012},
      {Handler(four, 7), 3000700, 3000706, 3000707},  {Handler(four, &target), 3000010, 3000016, 3000017},
      {Handler(self), 4000000, 4000000, 4000000},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(cases[i].expectedNone, cases[i].handler.invoke()) << "case " << i;
    EXPECT_EQ(cases[i].expectedOne, cases[i].handler.invoke(2)) << "case " << i;
    EXPECT_EQ(cases[i].expectedTwo, cases[i].handler.invoke(2, 1)) << "case " << i;
  }
}

TEST(Handler, TheMemberNotGivenIsZero) {
  int target = 0;
  Handler withData(two, 5);
  EXPECT_EQ(5, withData.data());
  EXPECT_EQ(nullptr, withData.object());
  Handler withObject(three, &target);
  EXPECT_EQ(0, withObject.data());
  EXPECT_EQ(&target, withObject.object());
}

TEST(Handler, WithoutAFunctionInvokeGivesZero) {
  // A bare nullptr has no function type, so the cast says which kind of handler is built. The
  // stored data, 9, must not show in the result.
  Handler none(static_cast<Handler::Function4>(nullptr), 9);
  EXPECT_EQ(0, none.invoke());
  EXPECT_EQ(0, none.invoke(1, 2));
}

}  // namespace
