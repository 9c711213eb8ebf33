/*
 * Holds the variables and array keys of a running script, with scopes that undo changes when they
 * close. Before a slot is changed inside a scope, its old value goes onto an undo stack, once per
 * scope. open_scope notes how long the stacks are, and close_scope restores entries until they are
 * that long again. An array is a list of keys here; the entries' values are ordinary variables
 * whose names join the array and the key.
 */
#include "tp2/environment.h"

#include <algorithm>
#include <atomic>

#include "tp2/value.h"

namespace ulvas::tp2 {

// An integer is turned into text on first request and cached, so arithmetic that nobody reads as
// text costs no conversion.
const std::string& Variable::text() const {
  if (!text_ready_) {
    text_ = text_of_integer(integer_);
    text_ready_ = true;
  }
  return text_;
}

std::optional<int32_t> Variable::integer_of_own_text() const {
  if (!set_) return std::nullopt;
  return integer_of_text(text_);
}

void Variable::set_text(std::string text) {
  set_ = true;
  is_integer_ = false;
  text_ready_ = true;
  text_ = std::move(text);
}

void Variable::set_integer(int32_t value) {
  set_ = true;
  is_integer_ = true;
  integer_ = value;
  text_ready_ = false;
}

void Variable::unset() {
  set_ = false;
  is_integer_ = false;
  text_ready_ = true;
  text_.clear();
}

// Copies the value but keeps this slot's own save mark. Taking over the other's mark could make
// save() believe this slot was already saved in the open scope, and its old value would be lost.
void Variable::assign(const Variable& other) {
  uint32_t saved = saved_in_;
  *this = other;
  saved_in_ = saved;
}

std::string array_entry_name(std::string_view array, const std::vector<std::string>& key) {
  std::string name(array);
  for (const std::string& part : key) {
    name += '_';
    name += part;
  }
  return name;
}

namespace {
// The separator keeps apart keys that share a variable name: for array x, {"a","b"} and {"a_b"}
// both name x_a_b but count as two keys.
std::string joined_key(const std::vector<std::string>& key) {
  std::string joined;
  for (size_t i = 0; i < key.size(); ++i) {
    if (i) joined += '\x1f';
    joined += key[i];
  }
  return joined;
}
}  // namespace

// The atomic counter gives environments distinct ids even when threads create them at once.
Environment::Environment() {
  static std::atomic<uint64_t> next_id{1};
  id_ = next_id++;
}

const Variable* Environment::find(std::string_view name) const {
  auto it = variables_.find(name);
  return it == variables_.end() ? nullptr : &it->second;
}

// Null for an unset variable as well as an unknown one, since a slot can outlive its value.
const std::string* Environment::text_of(std::string_view name) const {
  const Variable* v = find(name);
  return v && v->is_set() ? &v->text() : nullptr;
}

bool Environment::is_set(std::string_view name) const {
  const Variable* v = find(name);
  return v && v->is_set();
}

void Environment::save(Variable& slot) {
  if (scope_marks_.empty()) return;
  uint32_t scope = scope_marks_.back().id;
  if (slot.saved_in_ == scope) return;
  // The copy is taken before the mark changes. Restoring it therefore brings back the outer
  // scope's mark too, and the outer scope does not save the slot again.
  saved_variables_.push_back({&slot, slot});
  slot.saved_in_ = scope;
}

// Unlike change(), this saves nothing, so a write through it is not undone by itself when the
// scope closes.
Variable& Environment::slot(std::string_view name) {
  auto it = variables_.find(name);
  if (it == variables_.end()) it = variables_.emplace(std::string(name), Variable{}).first;
  return it->second;
}

Variable& Environment::change(std::string_view name) {
  auto it = variables_.find(name);
  if (it == variables_.end()) it = variables_.emplace(std::string(name), Variable{}).first;
  save(it->second);
  return it->second;
}

ArrayKeys& Environment::change_array(std::string_view array) {
  auto it = arrays_.find(array);
  if (it == arrays_.end()) it = arrays_.emplace(std::string(array), ArrayKeys{}).first;
  ArrayKeys& slot = it->second;
  if (!scope_marks_.empty() && slot.saved_in != scope_marks_.back().id) {
    saved_arrays_.push_back({&slot, slot});
    slot.saved_in = scope_marks_.back().id;
  }
  return slot;
}

void Environment::add_key(std::string_view array, const std::vector<std::string>& key) {
  auto it = arrays_.find(array);
  // Checked before change_array, so adding a known key neither copies the key list nor alters the
  // order.
  if (it != arrays_.end() && it->second.known.count(joined_key(key))) return;
  ArrayKeys& keys = change_array(array);
  keys.known.insert(joined_key(key));
  keys.keys.push_back(key);
}

void Environment::set_entry(std::string_view array, const std::vector<std::string>& key,
                            std::string text) {
  set_text(array_entry_name(array, key), std::move(text));
  add_key(array, key);
}

// The reference is to the live list: adding a key to this array during a loop over it may
// invalidate the loop.
const std::vector<std::vector<std::string>>& Environment::keys_of(std::string_view array) const {
  static const std::vector<std::vector<std::string>> none;
  auto it = arrays_.find(array);
  return it == arrays_.end() ? none : it->second.keys;
}

// Forgets the keys only; the variables of the entries keep their values.
void Environment::clear_array(std::string_view array) {
  if (!arrays_.count(array)) return;
  ArrayKeys& keys = change_array(array);
  keys.keys.clear();
  keys.known.clear();
}

void Environment::sort_keys(std::string_view array, bool numerically) {
  if (!arrays_.count(array)) return;
  ArrayKeys& keys = change_array(array);
  auto first = [](const std::vector<std::string>& key) -> const std::string& {
    static const std::string empty;
    return key.empty() ? empty : key[0];
  };
  // Integers come first by value and other keys follow in their old order: 10, b, 9, a becomes 9,
  // 10, b, a. The other branch compares whole keys as text, which puts "10" before "9".
  if (numerically) {
    std::stable_sort(keys.keys.begin(), keys.keys.end(), [&](const auto& a, const auto& b) {
      std::optional<int32_t> x = integer_of_text(first(a));
      std::optional<int32_t> y = integer_of_text(first(b));
      if (x && y) return *x < *y;
      return x.has_value() && !y.has_value();
    });
  } else {
    std::stable_sort(keys.keys.begin(), keys.keys.end());
  }
}

void Environment::set_keys(std::string_view array, std::vector<std::vector<std::string>> list) {
  ArrayKeys& keys = change_array(array);
  keys.keys.clear();
  keys.known.clear();
  for (auto& key : list) {
    // A repeated key is dropped, and its first position counts.
    if (keys.known.insert(joined_key(key)).second) keys.keys.push_back(std::move(key));
  }
}

uint32_t Environment::open_scope() {
  uint32_t id = next_scope_++;
  scope_marks_.push_back({id, saved_variables_.size(), saved_arrays_.size()});
  return id;
}

// Closes the marked scope and any still open inside it, newest first, so a slot saved in several
// scopes ends with its oldest value. The mark must belong to an open scope, or all scopes are
// unwound.
void Environment::close_scope(uint32_t mark) {
  while (!scope_marks_.empty()) {
    Mark top = scope_marks_.back();
    scope_marks_.pop_back();
    while (saved_variables_.size() > top.variables) {
      SavedVariable& saved = saved_variables_.back();
      *saved.slot = std::move(saved.old);
      saved_variables_.pop_back();
    }
    while (saved_arrays_.size() > top.arrays) {
      SavedArray& saved = saved_arrays_.back();
      *saved.slot = std::move(saved.old);
      saved_arrays_.pop_back();
    }
    if (top.id == mark) break;
  }
}

}  // namespace ulvas::tp2
