#include "base/box.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace ulvas {
namespace {

TEST(BoxTest, CopiesOwnTheirValueAndCompareByValue) {
  Box<std::string> a(std::string("text"));
  Box<std::string> b = a;
  *b += " changed";
  EXPECT_EQ(*a, "text");
  EXPECT_EQ(*b, "text changed");
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_TRUE(a == b);
  EXPECT_NE(a.get(), b.get());
}

TEST(BoxTest, EmptyBoxesCopyAndCompareAsNoValue) {
  Box<std::string> empty;
  Box<std::string> copy = empty;
  Box<std::string> full{std::string()};
  EXPECT_FALSE(copy.has_value());
  EXPECT_TRUE(copy == empty);
  // A box holding an empty value is not the same as an empty box.
  EXPECT_TRUE(full.has_value());
  EXPECT_FALSE(full == empty);
  full = empty;
  EXPECT_FALSE(full.has_value());
  Box<std::string> moved(std::string("x"));
  Box<std::string> target = std::move(moved);
  EXPECT_EQ(*target, "x");
}

}  // namespace
}  // namespace ulvas
