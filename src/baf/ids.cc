/*
 * Parses the text of IDS files into lookup tables and hands them out on request. ScriptTables gets
 * a text from its source callback by upper-case name, parses it when it is first needed and keeps
 * the result, noting a missing file as well. IdsTable maps symbols to numbers and back, and
 * PrototypeTable finds the signature of a call by name or id; in both, the first line to use a key
 * wins. Lookups by name go through a hash table that ignores case and gives back an index into the
 * entries.
 */
#include "baf/ids.h"

#include <cctype>
#include <cstring>

#include "base/case.h"
#include "base/util.h"
#include "game/load.h"

namespace ulvas {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Calls `line` for each line of the text (without its line end).
template <typename F>
void for_each_line(std::string_view text, F line) {
  // A text that ends in a line feed gives no empty last line. The "\r" of a CR LF end stays in the
  // line, and trim takes it off later.
  while (!text.empty()) {
    size_t end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// The leading number of a line and the rest after it, or nothing when the
// line does not start with a number.
std::optional<std::pair<int64_t, std::string_view>> leading_number(std::string_view line) {
  line = trim(line);
  size_t end = 0;
  while (end < line.size() && !is_space(line[end])) ++end;
  // The whole first word has to be a number: "0x0002 See(O:Object*)" gives 2 and "See(O:Object*)",
  // while "12abc x" gives nothing.
  std::optional<int64_t> value = script_number(line.substr(0, end));
  if (!value) return std::nullopt;
  return std::make_pair(*value, trim(line.substr(end)));
}

}  // namespace

namespace {

// latin1_upper with the ASCII bytes of names done in place.
inline char upper(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 32);
  return static_cast<unsigned char>(c) < 0x80 ? c : latin1_upper(c);
}

}  // namespace

size_t CaseInsensitiveHash::operator()(std::string_view text) const {
  // Eight bytes at a time, each with bit 0x20 set: a letter and its
  // capital (in Latin-1 too) differ only there, so names equal without
  // regard to case hash alike.
  constexpr uint64_t kCase = 0x2020202020202020ull;
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  // The length goes into the hash because the last bytes are padded with zeros, which become
  // blanks under kCase: without it "a" and "a " would hash alike.
  uint64_t hash = text.size() * kMultiplier;
  const char* p = text.data();
  size_t left = text.size();
  for (; left >= 8; p += 8, left -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    hash = (hash ^ (word | kCase)) * kMultiplier;
    hash ^= hash >> 29;
  }
  if (left > 0) {
    uint64_t word = 0;
    std::memcpy(&word, p, left);
    hash = (hash ^ (word | kCase)) * kMultiplier;
  }
  hash ^= hash >> 32;
  return static_cast<size_t>(hash);
}

bool CaseInsensitiveEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  // Names spelled alike are settled here; the test for empty keeps memcmp from getting a null
  // pointer.
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Probes from the hash's place onward and returns the slot that holds the name, or the free slot
// where it would go. It needs a table size that is a power of two, for the mask, and at least one
// free slot, or the loop would not end; try_emplace provides both by growing at half full.
size_t CaseInsensitiveIndex::slot_of(std::string_view name, uint64_t hash) const {
  size_t mask = slots_.size() - 1;
  for (size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!slot.used) return at;
    if (slot.hash == hash &&
        CaseInsensitiveEqual()(std::string_view(names_).substr(slot.offset, slot.length), name)) {
      return at;
    }
  }
}

void CaseInsensitiveIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  // Sizes run 16, 32, 64 and so on, which keeps the mask in slot_of valid.
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
  size_t mask = slots_.size() - 1;
  // The stored hashes are used again and no names are compared, since those in the table already
  // differ. Offsets into names_ do not change.
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    size_t at = slot.hash & mask;
    while (slots_[at].used) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

bool CaseInsensitiveIndex::try_emplace(std::string_view name, size_t value) {
  // Growing has to come before the slot is looked up, as it replaces slots_ and would leave the
  // reference dangling. With 16 slots the ninth name triggers it: 9 * 2 > 16.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  uint64_t hash = CaseInsensitiveHash()(name);
  Slot& slot = slots_[slot_of(name, hash)];
  if (slot.used) return false;
  slot = {hash, static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size()), value,
          true};
  names_ += name;
  ++used_;
  return true;
}

const size_t* CaseInsensitiveIndex::find(std::string_view name) const {
  // Without slots the mask would wrap around to the largest size_t and slot_of would read out of
  // bounds.
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[slot_of(name, CaseInsensitiveHash()(name))];
  return slot.used ? &slot.value : nullptr;
}

// Reads a decimal or "0x" number into the signed 32-bit range. Hexadecimal is taken as a bit
// pattern, so "0xFFFFFFFF" is -1, while decimal "4294967295" gives nothing. A lone "-" or "0x"
// gives nothing either.
std::optional<int64_t> script_number(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
      digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + static_cast<uint64_t>(digit);
    // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  int64_t result = static_cast<int64_t>(value);
  if (base == 16 && value > 0x7FFFFFFFull) {
    result = static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  // 0x80000000 itself passes here for the sake of "-2147483648"; without the minus, the last range
  // test turns it down.
  if (base == 10 && value > 0x80000000ull) return std::nullopt;
  if (negative) result = -result;
  if (result > 0x7FFFFFFF) return std::nullopt;
  return result;
}

IdsTable IdsTable::parse(std::string_view text) {
  IdsTable table;
  for_each_line(text, [&](std::string_view line) {
    auto number = leading_number(line);
    if (!number || number->second.empty()) return;
    size_t index = table.entries_.size();
    // False when an earlier line has the symbol. The entry is still added, so its value can be
    // looked up, but the symbol keeps reading as the earlier value.
    bool first = table.by_symbol_.try_emplace(number->second, index);
    table.entries_.push_back({number->first, std::string(number->second), first});
    table.by_value_.try_emplace(number->first, index);
  });
  return table;
}

std::optional<int64_t> IdsTable::value_of(std::string_view symbol) const {
  const size_t* found = by_symbol_.find(symbol);
  if (!found) return std::nullopt;
  return entries_[*found].value;
}

const std::string* IdsTable::symbol_of(int64_t value) const {
  auto found = by_value_.find(value);
  return found == by_value_.end() ? nullptr : &entries_[found->second].symbol;
}

// Stricter than symbol_of: after the lines "1 A" and "2 A", symbol_of(2) gives A, but this gives
// null, because A reads back as 1.
const std::string* IdsTable::symbol_naming(int64_t value) const {
  auto found = by_value_.find(value);
  if (found == by_value_.end()) return nullptr;
  const Entry& entry = entries_[found->second];
  // A symbol given to an earlier value too reads back as that one, unless
  // both values are the same.
  if (!entry.first_of_symbol && value_of(entry.symbol) != value) return nullptr;
  return &entry.symbol;
}

PrototypeTable PrototypeTable::parse(std::string_view text) {
  PrototypeTable table;
  for_each_line(text, [&](std::string_view line) {
    auto number = leading_number(line);
    if (!number) return;
    std::string_view rest = number->second;
    // The first "(" and the last ")" bound the parameters, and what follows the last one is
    // ignored. An empty list, as in "True()", leaves the prototype without parameters.
    size_t open = rest.find('(');
    size_t close = rest.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return;
    Prototype prototype;
    prototype.id = number->first;
    prototype.name = std::string(trim(rest.substr(0, open)));
    if (prototype.name.empty()) return;
    std::string_view list = trim(rest.substr(open + 1, close - open - 1));
    while (!list.empty()) {
      size_t comma = list.find(',');
      std::string_view item = trim(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      // A parameter needs a one-letter type and a colon; other items are left out without failing
      // the line.
      if (item.size() < 2 || item[1] != ':') continue;
      IdsParameter parameter;
      parameter.type = latin1_upper(item[0]);
      std::string_view label = item.substr(2);
      size_t star = label.find('*');
      // "I:Mode*Compare" gives the label "Mode" and the table "COMPARE"; "I:Value*" leaves
      // ids_file empty.
      if (star != std::string_view::npos) {
        parameter.ids_file = latin1_upper(trim(label.substr(star + 1)));
        label = label.substr(0, star);
      }
      parameter.label = std::string(trim(label));
      prototype.parameters.push_back(std::move(parameter));
    }
    size_t index = table.prototypes_.size();
    // Both indexes are filled before the prototype is moved away. A second line with a known name
    // but a new id can still be found by that id.
    table.by_name_.try_emplace(prototype.name, index);
    table.by_id_.try_emplace(prototype.id, index);
    table.prototypes_.push_back(std::move(prototype));
  });
  return table;
}

const Prototype* PrototypeTable::find(std::string_view name) const {
  const size_t* found = by_name_.find(name);
  return found ? &prototypes_[*found] : nullptr;
}

const Prototype* PrototypeTable::find(int64_t id) const {
  auto found = by_id_.find(id);
  return found == by_id_.end() ? nullptr : &prototypes_[found->second];
}

// The callbacks hold `game` by reference and run only when a table or the engine is asked for, so
// the game has to outlive the ScriptTables.
ScriptTables ScriptTables::of_game(GameContext& game) {
  auto source = [&game](const std::string& name) -> std::optional<std::string> {
    // Asked quietly: a game without the file is told by the answer.
    ScopedMayBeMissingNames quiet(game, {name + ".IDS"});
    FetchedResource found = fetch_resource(game, true, name, "IDS");
    if (found.origin == "(resource not found)") return std::nullopt;
    return std::move(found.bytes);
  };
  // The games of the other engines of the family keep more in an object.
  auto engine = [&game]() -> std::string {
    const std::pair<const char*, const char*> others[] = {
        {"Torment.exe", "Planescape: Torment"}, {"IDMain.exe", "Icewind Dale"}};
    for (const auto& [executable, name] : others) {
      // The first executable with a size above zero decides; an empty answer means neither was
      // found.
      if (size_of_file(game.game_dir + "/" + executable) > 0) {
        return name + std::string(" (") + executable + ")";
      }
    }
    return {};
  };
  return ScriptTables(source, engine);
}

const std::string& ScriptTables::unsupported_engine() {
  if (!unsupported_engine_) unsupported_engine_ = engine_ ? engine_() : std::string();
  return *unsupported_engine_;
}

std::string unsupported_engine_message(const std::string& engine) {
  return "scripts of " + engine +
         " are not supported yet: its objects have another layout than those of the BGMain and "
         "BG2Main games";
}

const IdsTable* ScriptTables::ids(std::string_view name) {
  auto found = tables_.find(name);
  if (found == tables_.end()) {
    std::string key = latin1_upper(name);
    std::unique_ptr<IdsTable> table;
    // A missing file is stored as a null table, which tells it from one not asked for yet.
    if (std::optional<std::string> text = source_(key)) {
      table = std::make_unique<IdsTable>(IdsTable::parse(*text));
    }
    found = tables_.emplace(key, std::move(table)).first;
  }
  return found->second.get();
}

const PrototypeTable& ScriptTables::triggers() {
  if (!triggers_) {
    std::optional<std::string> text = source_("TRIGGER");
    triggers_found_ = text.has_value();
    // Without the file callers get an empty table, where each lookup gives null; triggers_found_
    // keeps the difference for has_prototypes.
    triggers_ = PrototypeTable::parse(text ? *text : std::string());
  }
  return *triggers_;
}

const PrototypeTable& ScriptTables::actions() {
  if (!actions_) {
    std::optional<std::string> text = source_("ACTION");
    actions_found_ = text.has_value();
    actions_ = PrototypeTable::parse(text ? *text : std::string());
  }
  return *actions_;
}

const IdsTable& ScriptTables::objects() {
  if (!objects_) objects_ = ids("OBJECT");
  // The outer optional tells whether OBJECT was asked for, the pointer inside whether it exists.
  return *objects_ ? **objects_ : empty_;
}

// `index` runs from 0 to 6, in the order of the filter fields of an object, and is not checked.
const IdsTable* ScriptTables::filter(int index) {
  std::optional<const IdsTable*>& cached = filters_[index];
  if (!cached) {
    static constexpr const char* kNames[7][3] = {
        {"EA"}, {"GENERAL"}, {"RACE"}, {"CLASS"}, {"SPECIFIC"}, {"GENDER"},
        {"ALIGNMNT", "ALIGN", "ALIGNMEN"}};
    // The optional has to hold a value before the loop assigns through it; null stays when none of
    // the names is found.
    cached = nullptr;
    for (const char* name : kNames[index]) {
      if (name && (*cached = ids(name))) break;
    }
  }
  return *cached;
}

bool ScriptTables::has_prototypes() {
  // Both loads have to run first, as they set the two flags.
  triggers();
  actions();
  return triggers_found_ && actions_found_;
}

}  // namespace ulvas
