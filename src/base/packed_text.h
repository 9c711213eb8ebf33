// An optional text kept behind one pointer: its length and its characters
// in one allocation of exactly their size. Records held by the hundred
// thousand (a dialogue transition's trigger and action) use it instead of
// std::optional<std::string>, which is 40 bytes inline and still allocates
// every text longer than a few characters.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ulvas {

class PackedText {
 public:
  PackedText() = default;
  PackedText(std::nullopt_t) {}  // NOLINT: as an optional, no text
  PackedText(std::string_view text) { set(text); }  // NOLINT: a packed text is its text
  PackedText(const std::string& text) { set(text); }  // NOLINT
  PackedText(const char* text) { set(text); }  // NOLINT
  PackedText(const std::optional<std::string>& text) {  // NOLINT
    if (text) set(*text);
  }
  PackedText(const PackedText& other) {
    if (other) set(*other);
  }
  PackedText(PackedText&&) noexcept = default;
  PackedText& operator=(const PackedText& other) {
    if (this != &other) {
      if (other) {
        set(*other);
      } else {
        reset();
      }
    }
    return *this;
  }
  PackedText& operator=(PackedText&&) noexcept = default;

  bool has_value() const { return block_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  // The text; empty when there is none.
  std::string_view operator*() const {
    if (!block_) return {};
    uint32_t size;
    std::char_traits<char>::copy(reinterpret_cast<char*>(&size), block_.get(), sizeof size);
    return {block_.get() + sizeof size, size};
  }
  std::string str() const { return std::string(**this); }
  void reset() { block_.reset(); }

  friend bool operator==(const PackedText& a, const PackedText& b) {
    return a.has_value() == b.has_value() && *a == *b;
  }
  friend bool operator==(const PackedText& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const PackedText& a, std::string_view b) {
    return a.has_value() && *a == b;
  }
  friend bool operator==(const PackedText& a, const char* b) {
    return a == std::string_view(b);
  }
  friend bool operator==(const PackedText& a, const std::string& b) {
    return a == std::string_view(b);
  }
  friend bool operator==(const PackedText& a, const std::optional<std::string>& b) {
    return b ? a == std::string_view(*b) : !a.has_value();
  }

 private:
  void set(std::string_view text);

  std::unique_ptr<char[]> block_;
};

// Writes the text in quotes, or "nullopt" when there is none (test output).
std::ostream& operator<<(std::ostream& out, const PackedText& text);

// A text behind one pointer, as PackedText, for fields where the empty text
// means "none" (a dialogue state's trigger): it reads as a string view, the
// empty text costs no allocation, and it is compared by its text.
class PackedString {
 public:
  PackedString() = default;
  PackedString(std::string_view text) { assign(text); }  // NOLINT: a packed string is its text
  PackedString(const std::string& text) { assign(text); }  // NOLINT
  PackedString(const char* text) { assign(text); }  // NOLINT
  PackedString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  PackedString& operator=(const std::string& text) { return *this = std::string_view(text); }
  PackedString& operator=(const char* text) { return *this = std::string_view(text); }

  std::string_view view() const { return *packed_; }
  operator std::string_view() const { return view(); }  // NOLINT: read as its text
  std::string str() const { return std::string(view()); }
  bool empty() const { return !packed_; }
  size_t size() const { return view().size(); }
  void clear() { packed_.reset(); }

  friend bool operator==(const PackedString& a, const PackedString& b) { return a.view() == b.view(); }
  friend bool operator==(const PackedString& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const PackedString& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const PackedString& a, const char* b) { return a.view() == b; }

 private:
  void assign(std::string_view text) {
    if (text.empty()) {
      packed_.reset();
    } else {
      packed_ = PackedText(text);
    }
  }

  PackedText packed_;  // absent for the empty text
};

// Writes the text in quotes (test output).
std::ostream& operator<<(std::ostream& out, const PackedString& text);

}  // namespace ulvas
