#include "baf/bcs.h"

#include <charconv>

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

// A cursor over the text of a compiled script.
class BcsReader {
 public:
  BcsReader(std::string_view file, std::string_view text) : file_(file), text_(text) {}

  void skip_blanks() {
    while (at_ < text_.size()) {
      char c = text_[at_];
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r') {
        break;
      }
      ++at_;
    }
  }
  bool at_tag(std::string_view tag) {
    skip_blanks();
    return text_.substr(at_, 2) == tag;
  }
  void expect(std::string_view tag) {
    if (!at_tag(tag)) error(format("%s expected", tag));
    at_ += 2;
  }
  int64_t number() {
    skip_blanks();
    int64_t value = 0;
    const char* begin = text_.data() + at_;
    const char* end = text_.data() + text_.size();
    auto [stop, error_code] = std::from_chars(begin, end, value);
    if (error_code != std::errc() || stop == begin) error("a number expected");
    at_ += static_cast<size_t>(stop - begin);
    return value;
  }
  std::string string() {
    skip_blanks();
    if (at_ >= text_.size() || text_[at_] != '"') error("a string expected");
    size_t close = text_.find('"', at_ + 1);
    if (close == std::string_view::npos) error("a string without its closing quote");
    std::string_view inside = text_.substr(at_ + 1, close - at_ - 1);
    for (char c : inside) line_ += c == '\n';
    at_ = close + 1;
    return std::string(inside);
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

BcsObject read_object(BcsReader& in) {
  BcsObject object;
  for (int64_t& v : object.filter) v = in.number();
  for (int64_t& v : object.functions) v = in.number();
  object.name = in.string();
  return object;
}

BcsTrigger read_trigger(BcsReader& in) {
  BcsTrigger trigger;
  in.expect("TR");
  trigger.id = in.number();
  trigger.int1 = in.number();
  trigger.flags = in.number();
  trigger.int2 = in.number();
  trigger.int3 = in.number();
  trigger.s1 = in.string();
  trigger.s2 = in.string();
  in.expect("OB");
  trigger.object = read_object(in);
  in.expect("OB");
  in.expect("TR");
  return trigger;
}

BcsAction read_action(BcsReader& in) {
  BcsAction action;
  in.expect("AC");
  action.id = in.number();
  for (BcsObject& object : action.objects) {
    in.expect("OB");
    object = read_object(in);
    in.expect("OB");
  }
  action.int0 = in.number();
  action.x = in.number();
  action.y = in.number();
  action.int1 = in.number();
  action.int2 = in.number();
  action.s1 = in.string();
  action.s2 = in.string();
  in.expect("AC");
  return action;
}

void add_number(std::string& out, int64_t value) {
  if (value == 0) {  // most fields of most objects
    out += '0';
    return;
  }
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void add_string(std::string& out, std::string_view text) {
  out += '"';
  out += text;
  out += '"';
}

void add_object(std::string& out, const BcsObject& object) {
  if (object.empty()) {
    out += "0 0 0 0 0 0 0 0 0 0 0 0 \"\"";
    return;
  }
  for (int64_t v : object.filter) {
    add_number(out, v);
    out += ' ';
  }
  for (int64_t v : object.functions) {
    add_number(out, v);
    out += ' ';
  }
  add_string(out, object.name);
}

}  // namespace

void read_bcs_blocks(std::string_view file, std::string_view text,
                     const std::function<void(BcsBlock&)>& take) {
  BcsReader in(file, text);
  in.expect("SC");
  BcsBlock block;
  while (in.at_tag("CR")) {
    in.expect("CR");
    block.triggers.clear();
    block.responses.clear();
    in.expect("CO");
    while (in.at_tag("TR")) block.triggers.push_back(read_trigger(in));
    in.expect("CO");
    in.expect("RS");
    while (in.at_tag("RE")) {
      in.expect("RE");
      BcsResponse& response = block.responses.emplace_back();
      response.weight = in.number();
      while (in.at_tag("AC")) response.actions.push_back(read_action(in));
      in.expect("RE");
    }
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
  out += "CR\nCO\n";
  for (const BcsTrigger& t : block.triggers) {
    out += "TR\n";
    for (int64_t v : {t.id, t.int1, t.flags, t.int2, t.int3}) {
      add_number(out, v);
      out += ' ';
    }
    add_string(out, t.s1);
    out += ' ';
    add_string(out, t.s2);
    out += " OB\n";
    add_object(out, t.object);
    out += "OB\nTR\n";
  }
  out += "CO\nRS\n";
  for (const BcsResponse& response : block.responses) {
    out += "RE\n";
    add_number(out, response.weight);
    for (const BcsAction& a : response.actions) {
      out += "AC\n";
      add_number(out, a.id);
      for (const BcsObject& object : a.objects) {
        out += "OB\n";
        add_object(out, object);
        out += "OB\n";
      }
      for (int64_t v : {a.int0, a.x, a.y, a.int1}) {
        add_number(out, v);
        out += ' ';
      }
      add_number(out, a.int2);
      add_string(out, a.s1);
      out += ' ';
      add_string(out, a.s2);
      out += " AC\n";
    }
    out += "RE\n";
  }
  out += "RS\nCR\n";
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
