/*
 * Exercises the variable table and the % substitution that reads from it. The environment tests
 * change values through set_text, set_entry and scopes, then read them back by name, so they check
 * results rather than how the slots are saved. The interpolation test feeds texts to substitute()
 * against one environment.
 */
#include "tp2/environment.h"

#include <gtest/gtest.h>

#include "tp2/interpolate.h"

namespace ulvas::tp2 {
namespace {

TEST(Tp2Environment, NamesAreCaseSensitiveAndNumbersKeepTheirText) {
  Environment env;
  env.set_integer("x", -5);
  env.set_text("X", "0x10");
  EXPECT_EQ(*env.text_of("x"), "-5");
  EXPECT_EQ(env.find("x")->integer(), -5);
  EXPECT_EQ(*env.text_of("X"), "0x10");
  // Text set as hexadecimal keeps its spelling but still yields its number, here 16.
  EXPECT_EQ(env.find("X")->integer(), 16);
  EXPECT_FALSE(env.is_set("y"));
  env.set_text("t", "abc");
  EXPECT_EQ(env.find("t")->integer(), std::nullopt);
}

TEST(Tp2Environment, ScopesPutEveryChangeBack) {
  Environment env;
  env.set_text("a", "1");
  uint32_t outer = env.open_scope();
  env.set_text("a", "2");
  env.set_text("new", "n");
  env.set_entry("arr", {"k"}, "v");
  uint32_t inner = env.open_scope();
  env.set_text("a", "3");
  env.clear_array("arr");
  // Only the inner changes go back: "a" returns to 2, not 1, and the cleared array has its key
  // again.
  env.close_scope(inner);
  EXPECT_EQ(*env.text_of("a"), "2");
  ASSERT_EQ(env.keys_of("arr").size(), 1u);
  env.close_scope(outer);
  EXPECT_EQ(*env.text_of("a"), "1");
  EXPECT_FALSE(env.is_set("new"));
  EXPECT_FALSE(env.is_set("arr_k"));
  EXPECT_TRUE(env.keys_of("arr").empty());
  EXPECT_EQ(env.depth(), 0);
}

TEST(Tp2Environment, ArraysKeepTheOrderKeysWereFirstDefined) {
  Environment env;
  env.set_entry("a", {"z"}, "1");
  env.set_entry("a", {"b", "c"}, "2");
  env.set_entry("a", {"10"}, "3");
  env.set_entry("a", {"z"}, "4");  // redefined: keeps its place
  env.set_entry("a", {"9"}, "5");
  using Keys = std::vector<std::vector<std::string>>;
  EXPECT_EQ(env.keys_of("a"), (Keys{{"z"}, {"b", "c"}, {"10"}, {"9"}}));
  EXPECT_EQ(*env.text_of("a_b_c"), "2");
  EXPECT_EQ(*env.text_of("a_z"), "4");
  env.sort_keys("a", true);
  // 9 and 10 go first by value; z and "b c" are not integers and keep their definition order.
  EXPECT_EQ(env.keys_of("a"), (Keys{{"9"}, {"10"}, {"z"}, {"b", "c"}}));
  env.sort_keys("a", false);
  // As texts "10" comes before "9", since '1' sorts below '9'.
  EXPECT_EQ(env.keys_of("a"), (Keys{{"10"}, {"9"}, {"b", "c"}, {"z"}}));
  env.clear_array("a");
  EXPECT_TRUE(env.keys_of("a").empty());
  EXPECT_EQ(*env.text_of("a_z"), "4");
}

// A % that opens no set name stays as text, and the next % may open a name of its own.
TEST(Tp2Interpolation, SetNamesAreReplacedOnceLeftToRight) {
  Environment env;
  env.set_text("name", "Kelsey");
  env.set_text("ref", "%name%");
  env.set_integer("n", 3);
  struct Case {
    const char* text;
    const char* result;
  } cases[] = {
      {"hello %name%", "hello Kelsey"},
      {"%unset% stays", "%unset% stays"},
      {"%ref%", "%name%"},  // not read again
      {"50% of %n%", "50% of 3"},
      {"%n%%n%", "33"},
      {"%%name%", "%Kelsey"},
      {"100%", "100%"},
      {"%a b%name%", "%a bKelsey"},
      {"no percent", "no percent"},
  };
  for (const Case& c : cases) EXPECT_EQ(substitute(c.text, env), c.result) << c.text;
}

}  // namespace
}  // namespace ulvas::tp2
