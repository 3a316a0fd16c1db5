// The sanitizer build's suppressions let signed overflows of third-party headers through, and no others:
// one in our own code still ends the program. Built only where the undefined-behaviour sanitizer is.
#include <limits>

#include <gtest/gtest.h>

namespace {

TEST(SignedOverflowTest, OneInOurOwnCodeEndsTheProgram) {
    // Volatile, so that the sum is neither folded at compile time nor dropped.
    volatile int largest = std::numeric_limits<int>::max();
    volatile int sum = 0;
    EXPECT_DEATH(sum = largest + 1, "signed integer overflow");
    EXPECT_EQ(sum, 0);
}

}  // namespace
