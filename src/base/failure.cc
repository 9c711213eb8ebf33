/*
 * Builds failures and their printable text. The constructor renders the text once from the kind
 * and the values, so text() and what() only hand out a stored string. The raising helpers make a
 * Failure and throw it, and failure_text_of gives other exceptions a text in the same style.
 */
#include "base/failure.h"

#include <cstring>
#include <new>
#include <variant>

#include "base/overloaded.h"

namespace ulvas {
namespace {

const char* kind_name(FailureKind kind) {
  switch (kind) {
    case FailureKind::kFailure: return "Failure";
    case FailureKind::kSysError: return "Sys_error";
    case FailureKind::kInvalidArgument: return "Invalid_argument";
    case FailureKind::kNotFound: return "Not_found";
    case FailureKind::kEndOfFile: return "End_of_file";
    case FailureKind::kParseError: return "Parsing.Parse_error";
    case FailureKind::kOutOfMemory: return "Out of memory";
  }
  return "Failure";
}

std::string render(FailureKind kind, const std::vector<Failure::Value>& values) {
  std::string text = kind_name(kind);
  // Without values there are no parentheses, as in Not_found; out of memory shows its bare name
  // even if values were given.
  if (values.empty() || kind == FailureKind::kOutOfMemory) return text;
  text += '(';
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += std::visit(overloaded{[](const std::string& s) { return quote_failure_value(s); },
                                  [](int64_t n) { return std::to_string(n); }},
                       values[i]);
  }
  text += ')';
  return text;
}

}  // namespace

// Members are initialised in the order they are declared, so text_ has to stay after kind_ and
// values_: render reads both members, and the parameter has been moved from by then.
Failure::Failure(FailureKind kind, std::vector<Value> values)
    : kind_(kind), values_(std::move(values)), text_(render(kind_, values_)) {}

Failure Failure::failure(std::string message) {
  return Failure(FailureKind::kFailure, {std::move(message)});
}
Failure Failure::sys_error(std::string message) {
  return Failure(FailureKind::kSysError, {std::move(message)});
}
Failure Failure::invalid_argument(std::string message) {
  return Failure(FailureKind::kInvalidArgument, {std::move(message)});
}
Failure Failure::not_found() { return Failure(FailureKind::kNotFound); }
Failure Failure::end_of_file() { return Failure(FailureKind::kEndOfFile); }
Failure Failure::parse_error() { return Failure(FailureKind::kParseError); }
Failure Failure::out_of_memory() { return Failure(FailureKind::kOutOfMemory); }

std::string Failure::message() const {
  if (!values_.empty()) {
    // An integer in first place yields the empty text, just like no values at all.
    if (const auto* s = std::get_if<std::string>(&values_[0])) return *s;
  }
  return {};
}

void fail(std::string message) { throw Failure::failure(std::move(message)); }

void fail_sys(std::string_view path, int error_number) {
  std::string message(path);
  message += ": ";
  message += std::strerror(error_number);
  throw Failure::sys_error(std::move(message));
}

std::string quote_failure_value(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 32 || c >= 127) {
          char buf[5];
          buf[0] = '\\';
          // Three decimal digits, zero-filled: byte 233 becomes \233 and byte 1 becomes \001.
          buf[1] = static_cast<char>('0' + c / 100);
          buf[2] = static_cast<char>('0' + (c / 10) % 10);
          buf[3] = static_cast<char>('0' + c % 10);
          buf[4] = 0;
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string failure_text_of(const std::exception& error) {
  // Must come before the fallback, which would quote an already rendered text again, as in
  // Failure("Failure(\"boom\")").
  if (const auto* f = dynamic_cast<const Failure*>(&error)) return f->text();
  if (dynamic_cast<const std::bad_alloc*>(&error)) return "Out of memory";
  return Failure::failure(error.what()).text();
}

}  // namespace ulvas
