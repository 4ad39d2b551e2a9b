// A library opened while the program runs says, when it cannot be used,
// which file or which entry point is missing.

#include <gtest/gtest.h>

#include <cstring>

#include "base/SharedLibrary.h"

namespace {

TEST(SharedLibrary, NamesAMissingFileOrEntryPointAndResolvesPresentOnes) {
  orv::SharedLibrary missing("liborvane-absent.so.7");
  decltype(&std::strlen) length = &std::strlen;
  missing.resolve("strlen", length);
  EXPECT_EQ(length, nullptr);
  EXPECT_NE(missing.error().find("the library liborvane-absent.so.7 could not be loaded"), std::string::npos)
      << missing.error();

  orv::SharedLibrary c("libc.so.6");
  c.resolve("strlen", length);
  ASSERT_TRUE(c.error().empty()) << c.error();
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
  decltype(&std::strlen) absent = nullptr;
  c.resolve("orvane_no_such_function", absent);
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(c.error(), "the library libc.so.6 lacks orvane_no_such_function");
}

}  // namespace
