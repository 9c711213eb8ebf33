// Helpers for the tests of the script folder (GoogleTest only).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "script/dlexer.h"

namespace ulvas {

// Runs `parse`, which must end with ParseError, and returns what it printed
// on standard output (the LEXER ERROR or PARSE ERROR report).
template <typename Parse>
std::string error_report(Parse&& parse) {
  testing::internal::CaptureStdout();
  bool parse_error = false;
  try {
    parse();
  } catch (const ParseError&) {
    parse_error = true;
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(parse_error) << "no ParseError; printed: " << printed;
  return printed;
}

// The report of a PARSE ERROR as the error function prints it.
inline std::string parse_report(const std::string& file, int line, int first, int last,
                                const std::string& near, const std::string& message) {
  return "[" + file + "] PARSE ERROR at line " + std::to_string(line) + " column " +
         std::to_string(first) + "-" + std::to_string(last) + "\nNear Text: " + near + "\n\t" +
         message + "\n";
}

inline std::string lexer_report(const std::string& file, int line, int first, int last,
                                const std::string& near, const std::string& message) {
  return "[" + file + "] LEXER ERROR at line " + std::to_string(line) + " column " +
         std::to_string(first) + "-" + std::to_string(last) + "\nNear Text: " + near + "\n\t" +
         message + "\n";
}

}  // namespace ulvas
