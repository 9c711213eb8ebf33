// A value kept on the heap behind one pointer: copying copies the value,
// comparing compares the values, and an empty box stands for "no value"
// (as an optional that costs one pointer).
// Records that hold a rarely present or large member (a literal text in a
// text expression, the name of a named translation) keep it in a box, so
// that the common case costs one pointer instead of the whole value.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace ulvas {

template <typename T>
class Box {
 public:
  Box() = default;
  Box(std::nullopt_t) {}  // NOLINT: as an optional, no value
  Box(const std::optional<T>& value) {  // NOLINT: as an optional
    if (value) value_ = std::make_unique<T>(*value);
  }
  Box(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: a box is its value
  // Anything its value can be made of (a StringRef for a boxed text
  // expression).
  template <typename U>
  requires(!std::is_same_v<std::decay_t<U>, Box> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, std::nullopt_t> &&
           !std::is_same_v<std::decay_t<U>, std::optional<T>> && std::is_constructible_v<T, U&&>)
  Box(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT
  Box(const Box& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  bool has_value() const { return value_ != nullptr; }
  void reset() { value_.reset(); }
  // A new value made of `args` (as std::optional::emplace).
  template <typename... Args>
  T& emplace(Args&&... args) {
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  explicit operator bool() const { return has_value(); }
  // Only on a box that has a value.
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }
  const T* get() const { return value_.get(); }
  T* get() { return value_.get(); }

  // Two empty boxes are equal; an empty box equals no value.
  friend bool operator==(const Box& a, const Box& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }
  // As optionals: both empty, or both values equal.
  friend bool operator==(const Box& a, const std::optional<T>& b) {
    if (!a.value_ || !b) return !a.value_ && !b;
    return *a.value_ == *b;
  }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace ulvas
