/*
 * Pins down the exact printable text of failures: the name of each kind, the quoting of values,
 * the text given to other exceptions, and reporting_failure, which must report once and let the
 * exception through.
 */
#include "base/failure.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace ulvas {
namespace {

TEST(FailureTest, TextShowsKindAndQuotedValues) {
  struct Case {
    Failure failure;
    const char* text;
  } cases[] = {
      {Failure::failure("abc"), "Failure(\"abc\")"},
      {Failure::sys_error("x: No such file or directory"), "Sys_error(\"x: No such file or directory\")"},
      {Failure::invalid_argument("index out of bounds"), "Invalid_argument(\"index out of bounds\")"},
      {Failure::not_found(), "Not_found"},
      {Failure::end_of_file(), "End_of_file"},
      {Failure::parse_error(), "Parsing.Parse_error"},
      {Failure::out_of_memory(), "Out of memory"},
      {Failure(FailureKind::kFailure, {std::string("a"), int64_t{-7}}), "Failure(\"a\", -7)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.failure.text(), c.text);
}

TEST(FailureTest, QuotingEscapesSpecialAndUnprintableBytes) {
  EXPECT_EQ(quote_failure_value("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  EXPECT_EQ(quote_failure_value("a\nb\tc"), "\"a\\nb\\tc\"");
  // The length 4 keeps the trailing NUL in the input, and each byte comes out as three decimal
  // digits: 1, 127, 233 and 0.
  EXPECT_EQ(quote_failure_value(std::string("\x01\x7f\xe9\0", 4)), "\"\\001\\127\\233\\000\"");
}

TEST(FailureTest, FailureTextOfOtherExceptions) {
  EXPECT_EQ(failure_text_of(std::bad_alloc()), "Out of memory");
  try {
    fail("boom");
  } catch (const std::exception& e) {
    // The text is used as it is, not wrapped a second time as the message of another Failure.
    EXPECT_EQ(failure_text_of(e), "Failure(\"boom\")");
  }
}

TEST(FailureTest, ReportingFailureReportsOnceAndPassesTheFailureOn) {
  std::vector<std::string> reports;
  auto report = [&reports](const std::string& text) { reports.push_back(text); };
  EXPECT_EQ(reporting_failure([] { return 7; }, report), 7);
  EXPECT_TRUE(reports.empty());
  try {
    reporting_failure([]() -> int { fail("boom"); }, report);
    // Reached only if reporting_failure swallows the exception; without it that would go
    // unnoticed, since the check in the handler would just be skipped.
    ADD_FAILURE() << "the failure did not pass on";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.text(), "Failure(\"boom\")");
  }
  EXPECT_EQ(reports, std::vector<std::string>{"Failure(\"boom\")"});
}

}  // namespace
}  // namespace ulvas
