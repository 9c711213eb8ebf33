#include "game/effects.h"

#include <cstdio>

#include "base/failure.h"
#include "base/fields.h"

namespace ulvas {
namespace {

constexpr int64_t kSignatureSize = 8;
// ITM V1 and SPL V1: the offset of the effect table is stored at 106; the
// table runs to the end in blocks of 48 bytes, each starting with the
// opcode (16 bits), the target (a byte) and the two parameters.
constexpr std::string_view kItemSignature = "ITM V1  ";
constexpr std::string_view kSpellSignature = "SPL V1  ";
constexpr int64_t kTableOffsetField = 106;
constexpr int64_t kBlockOpcode = 0;
constexpr int64_t kBlockTarget = 2;
constexpr int64_t kBlockParameter1 = 4;
constexpr int64_t kBlockParameter2 = 8;
constexpr int64_t kBlockSize = 48;
// EFF V2.0: one effect with 32-bit opcode, target and parameters.
constexpr std::string_view kEffectSignature = "EFF V2.0";
constexpr int64_t kEffectOpcode = 16;
constexpr int64_t kEffectTarget = 20;
constexpr int64_t kEffectParameter1 = 28;
constexpr int64_t kEffectParameter2 = 32;

EffectRecord read_item_block(std::string_view bytes, int64_t offset) {
  EffectRecord record;
  record.opcode = read_u16_at(bytes, offset + kBlockOpcode);
  record.target = read_byte_at(bytes, offset + kBlockTarget);
  record.parameter1 = read_i32_at(bytes, offset + kBlockParameter1);
  record.parameter2 = read_i32_at(bytes, offset + kBlockParameter2);
  return record;
}

std::vector<EffectRecord> read_item_or_spell_effects(std::string_view bytes) {
  if (static_cast<int64_t>(bytes.size()) < kSignatureSize) {
    fail("not a valid SPL/ITM file (wrong sig)");
  }
  std::string_view signature = bytes.substr(0, kSignatureSize);
  if (signature != kSpellSignature && signature != kItemSignature) {
    fail("not a valid SPL/ITM file (wrong sig)");
  }
  const int64_t table = read_i32_at(bytes, kTableOffsetField);
  // A table cannot start before the file; a very negative offset would
  // otherwise stand for tens of millions of unreadable blocks.
  if (table < 0) fail("negative effect table offset");
  // Truncation toward zero: an offset less than one block beyond the end
  // gives no blocks rather than a failure.
  const int64_t count = (static_cast<int64_t>(bytes.size()) - table) / kBlockSize;
  if (count < 0) fail("negative effect count");
  std::vector<EffectRecord> records;
  records.reserve(static_cast<size_t>(count));
  // With a table inside the image every counted block lies inside it too;
  // the guard keeps one bad block from losing the others all the same.
  for (int64_t i = 0; i < count; ++i) {
    try {
      records.push_back(read_item_block(bytes, table + kBlockSize * i));
    } catch (const Failure&) {
      records.push_back(EffectRecord{});
    }
  }
  return records;
}

}  // namespace

std::vector<EffectRecord> parse_effect_file(std::string_view bytes) {
  check_field(bytes, 0, kSignatureSize);
  if (bytes.substr(0, kSignatureSize) != kEffectSignature) {
    fail("not a valid EFF v2.0 file (wrong sig)");
  }
  EffectRecord record;
  record.opcode = read_i32_at(bytes, kEffectOpcode);
  record.target = read_i32_at(bytes, kEffectTarget);
  record.parameter1 = read_i32_at(bytes, kEffectParameter1);
  record.parameter2 = read_i32_at(bytes, kEffectParameter2);
  return {record};
}

std::vector<EffectRecord> parse_item_or_spell_effects(std::string_view bytes) {
  try {
    return read_item_or_spell_effects(bytes);
  } catch (const Failure&) {
    std::fwrite("oops\n", 1, 5, stdout);
    std::fflush(stdout);
    return {};
  }
}

}  // namespace ulvas
