// Compiled game scripts (BCS): the script as the game reads it, and its
// text form. A script is a list of blocks; a block holds triggers and
// responses, a response a weight and actions; triggers and actions hold
// numbers, strings and objects in fixed slots.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ulvas {

// An object: the seven filter fields (EA GENERAL RACE CLASS SPECIFIC GENDER
// ALIGN), up to five object functions (the innermost first) and a script
// name.
struct BcsObject {
  std::array<int64_t, 7> filter{};
  std::array<int64_t, 5> functions{};
  std::string name;

  bool empty() const;
  bool operator==(const BcsObject&) const = default;
};

struct BcsTrigger {
  int64_t id = 0;
  int64_t int1 = 0;
  int64_t flags = 0;  // bit 0: negated
  int64_t int2 = 0;
  int64_t int3 = 0;
  std::string s1, s2;
  BcsObject object;

  bool operator==(const BcsTrigger&) const = default;
};

struct BcsAction {
  int64_t id = 0;
  std::array<BcsObject, 3> objects;  // 0: the actor of ActionOverride
  int64_t int0 = 0;
  int64_t x = 0, y = 0;
  int64_t int1 = 0, int2 = 0;
  std::string s1, s2;

  bool operator==(const BcsAction&) const = default;
};

struct BcsResponse {
  int64_t weight = 0;
  std::vector<BcsAction> actions;

  bool operator==(const BcsResponse&) const = default;
};

struct BcsBlock {
  std::vector<BcsTrigger> triggers;
  std::vector<BcsResponse> responses;

  bool operator==(const BcsBlock&) const = default;
};

struct BcsScript {
  std::vector<BcsBlock> blocks;

  bool operator==(const BcsScript&) const = default;
};

// Reads the text of a compiled script. Accepts the spacing real files have
// (a space or none before the two-letter tags, CR LF or LF line ends, any
// run of blanks between items); fails with a Failure naming `file` and the
// line where the text stops being a script.
BcsScript read_bcs(std::string_view file, std::string_view text);
// The same, handing each block to `take` as it is read (one block is held
// at a time).
void read_bcs_blocks(std::string_view file, std::string_view text,
                     const std::function<void(BcsBlock&)>& take);

// Whether a text begins as a compiled script does ("SC" and a blank after
// any blanks), which BAF source never does (it begins with IF or a
// comment): a file named .BAF that holds compiled text is taken as it is.
bool starts_as_compiled_script(std::string_view text);

// The text of a script in the game's layout, with LF line ends.
std::string write_bcs(const BcsScript& script);
void append_bcs(std::string& out, const BcsScript& script);
// One block ("CR\n" ... "CR\n"): a script is "SC\n", its blocks, "SC\n".
void append_bcs_block(std::string& out, const BcsBlock& block);

// Appends `value` in decimal ("-" before a negative one).
void append_decimal(std::string& out, int64_t value);

}  // namespace ulvas
