// Configuring links this against the installed GoogleTest to learn whether it
// was built against the same C++ standard library as the tests.
#include <gtest/gtest.h>

#include <string>

TEST(GoogleTestLinks, WithThisStandardLibrary) {
  EXPECT_EQ(std::string("kelo"), "kelo");
}
