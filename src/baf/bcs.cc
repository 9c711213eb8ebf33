#include "baf/bcs.h"

#include <cstring>

#include "baf/reused_items.h"
#include "base/failure.h"
#include "base/format.h"

namespace ulvas {

bool BcsObject::empty() const {
  for (int64_t v : filter) {
    if (v != 0) return false;
  }
  for (int64_t v : functions) {
    if (v != 0) return false;
  }
  return name.empty();
}

namespace {

// An object without filter, functions or name.
constexpr std::string_view kEmptyObject = "0 0 0 0 0 0 0 0 0 0 0 0 \"\"";

// A cursor over the text of a compiled script.
class BcsReader {
 public:
  BcsReader(std::string_view file, std::string_view text) : file_(file), text_(text) {}

  void skip_blanks() {
    const char* p = text_.data() + at_;
    const char* end = text_.data() + text_.size();
    for (; p != end; ++p) {
      char c = *p;
      if (c == ' ') continue;
      if (c == '\n') {
        ++line_;
      } else if (c != '\t' && c != '\r') {
        break;
      }
    }
    at_ = static_cast<size_t>(p - text_.data());
  }
  // Whether `literal` (without a line end) comes after the blanks; skips it
  // when it does.
  bool skip_literal(std::string_view literal) {
    skip_blanks();
    if (text_.compare(at_, literal.size(), literal) != 0) return false;
    at_ += literal.size();
    return true;
  }
  bool at_tag(std::string_view tag) {
    skip_blanks();
    return text_.size() - at_ >= 2 && text_[at_] == tag[0] && text_[at_ + 1] == tag[1];
  }
  void expect(std::string_view tag) {
    if (!at_tag(tag)) error(format("%s expected", tag));
    at_ += 2;
  }
  // An optional "-" and decimal digits that fit in 64 bits.
  int64_t number() {
    // Most fields are one digit after one space and before a blank.
    const char* p = text_.data() + at_;
    const char* end = text_.data() + text_.size();
    if (end - p >= 3 && p[0] == ' ' && p[1] >= '0' && p[1] <= '9' &&
        (p[2] == ' ' || p[2] == '\n')) {
      at_ += 2;
      return p[1] - '0';
    }
    skip_blanks();
    p = text_.data() + at_;
    if (end - p >= 2 && *p >= '0' && *p <= '9' && (p[1] == ' ' || p[1] == '\n')) {
      ++at_;
      return *p - '0';
    }
    bool negative = p != end && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    uint64_t value = 0;
    constexpr uint64_t kLimit = uint64_t{1} << 63;  // |INT64_MIN|
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
      uint64_t digit = static_cast<uint64_t>(*p - '0');
      if (value > (kLimit - digit) / 10) error("a number expected");
      value = value * 10 + digit;
    }
    if (p == digits || (!negative && value == kLimit)) error("a number expected");
    at_ = static_cast<size_t>(p - text_.data());
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  }
  void string(std::string& out) {
    skip_blanks();
    if (at_ >= text_.size() || text_[at_] != '"') error("a string expected");
    size_t close = text_.find('"', at_ + 1);
    if (close == std::string_view::npos) error("a string without its closing quote");
    std::string_view inside = text_.substr(at_ + 1, close - at_ - 1);
    for (char c : inside) line_ += c == '\n';
    at_ = close + 1;
    out.assign(inside);
  }
  bool at_end() {
    skip_blanks();
    return at_ == text_.size();
  }
  [[noreturn]] void error(const std::string& what) {
    fail(format("[%s] line %d: not a compiled script: %s", file_, line_, what));
  }

 private:
  std::string_view file_;
  std::string_view text_;
  size_t at_ = 0;
  int line_ = 1;
};

void read_object(BcsReader& in, BcsObject& object) {
  // Most objects are empty, written as put_object writes them.
  if (in.skip_literal(kEmptyObject)) {
    object.filter.fill(0);
    object.functions.fill(0);
    object.name.clear();
    return;
  }
  for (int64_t& v : object.filter) v = in.number();
  for (int64_t& v : object.functions) v = in.number();
  in.string(object.name);
}

// Every field is read into `trigger`, so one left from an earlier block
// serves again without allocating.
void read_trigger(BcsReader& in, BcsTrigger& trigger) {
  in.expect("TR");
  trigger.id = in.number();
  trigger.int1 = in.number();
  trigger.flags = in.number();
  trigger.int2 = in.number();
  trigger.int3 = in.number();
  in.string(trigger.s1);
  in.string(trigger.s2);
  in.expect("OB");
  read_object(in, trigger.object);
  in.expect("OB");
  in.expect("TR");
}

// The same for an action.
void read_action(BcsReader& in, BcsAction& action) {
  in.expect("AC");
  action.id = in.number();
  for (BcsObject& object : action.objects) {
    in.expect("OB");
    read_object(in, object);
    in.expect("OB");
  }
  action.int0 = in.number();
  action.x = in.number();
  action.y = in.number();
  action.int1 = in.number();
  action.int2 = in.number();
  in.string(action.s1);
  in.string(action.s2);
  in.expect("AC");
}

// Writing a block: its text goes to a cursor in storage made large enough
// for it beforehand (see append_bcs_block), with no check per item.
template <size_t N>
void put(char*& at, const char (&literal)[N]) {
  std::memcpy(at, literal, N - 1);
  at += N - 1;
}

void put(char*& at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  at += text.size();
}

// The longest number written: "-9223372036854775808".
constexpr size_t kNumberRoom = 20;

void put_number(char*& at, int64_t value) {
  if (value >= 0 && value < 10) {  // most fields of most objects
    *at++ = static_cast<char>('0' + value);
    return;
  }
  char buffer[kNumberRoom];
  char* end = buffer + sizeof buffer;
  char* digits = end;
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    *--digits = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--digits = '-';
  put(at, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void put_string(char*& at, std::string_view text) {
  *at++ = '"';
  put(at, text);
  *at++ = '"';
}

// The most the text of an object takes, besides its name.
constexpr size_t kObjectRoom = 12 * (kNumberRoom + 1) + 2;

void put_object(char*& at, const BcsObject& object) {
  if (object.empty()) {
    put(at, kEmptyObject);
    return;
  }
  for (int64_t v : object.filter) {
    put_number(at, v);
    *at++ = ' ';
  }
  for (int64_t v : object.functions) {
    put_number(at, v);
    *at++ = ' ';
  }
  put_string(at, object.name);
}

// Room for the text of a block: its fixed parts at their longest and its
// strings.
size_t block_room(const BcsBlock& block) {
  size_t room = 3 * 6;  // "CR\nCO\n", "CO\nRS\n", "RS\nCR\n"
  for (const BcsTrigger& t : block.triggers) {
    // "TR\n", five numbers and their blanks, two strings, " OB\n", the
    // object, "OB\nTR\n".
    room += 3 + 5 * (kNumberRoom + 1) + 5 + 4 + kObjectRoom + 6 + t.s1.size() + t.s2.size() +
            t.object.name.size();
  }
  for (const BcsResponse& response : block.responses) {
    room += 3 + kNumberRoom + 3;  // "RE\n", the weight, "RE\n"
    for (const BcsAction& a : response.actions) {
      // "AC\n", six numbers and their blanks, three objects between "OB\n"
      // tags, two strings, " AC\n".
      room += 3 + 6 * (kNumberRoom + 1) + 3 * (6 + kObjectRoom) + 5 + 4 + a.s1.size() +
              a.s2.size();
      for (const BcsObject& object : a.objects) room += object.name.size();
    }
  }
  return room;
}

// Writes the text of `block` at `at` (with room for block_room bytes);
// returns the end of what it wrote.
char* write_block(char* at, const BcsBlock& block) {
  put(at, "CR\nCO\n");
  for (const BcsTrigger& t : block.triggers) {
    put(at, "TR\n");
    for (int64_t v : {t.id, t.int1, t.flags, t.int2, t.int3}) {
      put_number(at, v);
      *at++ = ' ';
    }
    put_string(at, t.s1);
    *at++ = ' ';
    put_string(at, t.s2);
    put(at, " OB\n");
    put_object(at, t.object);
    put(at, "OB\nTR\n");
  }
  put(at, "CO\nRS\n");
  for (const BcsResponse& response : block.responses) {
    put(at, "RE\n");
    put_number(at, response.weight);
    for (const BcsAction& a : response.actions) {
      put(at, "AC\n");
      put_number(at, a.id);
      for (const BcsObject& object : a.objects) {
        put(at, "OB\n");
        put_object(at, object);
        put(at, "OB\n");
      }
      for (int64_t v : {a.int0, a.x, a.y, a.int1}) {
        put_number(at, v);
        *at++ = ' ';
      }
      put_number(at, a.int2);
      put_string(at, a.s1);
      *at++ = ' ';
      put_string(at, a.s2);
      put(at, " AC\n");
    }
    put(at, "RE\n");
  }
  put(at, "RS\nCR\n");
  return at;
}

}  // namespace

void append_decimal(std::string& out, int64_t value) {
  char buffer[kNumberRoom];
  char* end = buffer;
  put_number(end, value);
  out.append(buffer, end);
}

void read_bcs_blocks(std::string_view file, std::string_view text,
                     const std::function<void(BcsBlock&)>& take) {
  BcsReader in(file, text);
  in.expect("SC");
  BcsBlock block;
  while (in.at_tag("CR")) {
    in.expect("CR");
    in.expect("CO");
    size_t triggers = 0;
    while (in.at_tag("TR")) read_trigger(in, next_item(block.triggers, triggers));
    block.triggers.resize(triggers);
    in.expect("CO");
    in.expect("RS");
    size_t responses = 0;
    while (in.at_tag("RE")) {
      in.expect("RE");
      BcsResponse& response = next_item(block.responses, responses);
      response.weight = in.number();
      size_t actions = 0;
      while (in.at_tag("AC")) read_action(in, next_item(response.actions, actions));
      response.actions.resize(actions);
      in.expect("RE");
    }
    block.responses.resize(responses);
    in.expect("RS");
    in.expect("CR");
    take(block);
  }
  in.expect("SC");
  if (!in.at_end()) in.error("text after the final SC");
}

BcsScript read_bcs(std::string_view file, std::string_view text) {
  BcsScript script;
  read_bcs_blocks(file, text, [&](BcsBlock& block) { script.blocks.push_back(std::move(block)); });
  return script;
}

bool starts_as_compiled_script(std::string_view text) {
  size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos || text.substr(at, 2) != "SC") return false;
  return at + 2 == text.size() ||
         std::string_view(" \t\r\n").find(text[at + 2]) != std::string_view::npos;
}

void append_bcs_block(std::string& out, const BcsBlock& block) {
  // A block of common size is written on the stack and appended at once;
  // a larger one in the room made for it at the end of `out`.
  size_t room = block_room(block);
  char buffer[16384];
  if (room <= sizeof buffer) {
    char* end = write_block(buffer, block);
    out.append(buffer, static_cast<size_t>(end - buffer));
    return;
  }
  size_t start = out.size();
  out.resize(start + room);
  char* end = write_block(out.data() + start, block);
  out.resize(static_cast<size_t>(end - out.data()));
}


void append_bcs(std::string& out, const BcsScript& script) {
  out += "SC\n";
  for (const BcsBlock& block : script.blocks) append_bcs_block(out, block);
  out += "SC\n";
}

std::string write_bcs(const BcsScript& script) {
  std::string out;
  append_bcs(out, script);
  return out;
}

}  // namespace ulvas
