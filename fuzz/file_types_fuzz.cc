// The tables of the binary file types on damaged files: every list, record
// field and index range read, and records inserted into and removed from
// each list of a copy. Bytes without a known signature are given the one
// their first byte picks, so that every type is reached.
#include <algorithm>

#include "fuzz_common.h"
#include "game/file_types.h"

namespace {

using ulvas::FileType;

// The last record holding a list's place (the last map of a world map
// for its areas and links), 0 for a list of the header or none.
int32_t last_holder(const std::string& bytes, const FileType& t, int list) {
  try {
    return std::max(ulvas::holders_of(bytes, t, list) - 1, 0);
  } catch (const ulvas::Failure&) {
    return 0;
  }
}

// Every field of the header and of the first records of each list (of its
// first and last holder), and every range of the first owners.
void read_all(const std::string& bytes, const FileType& t) {
  for (const ulvas::Field& f : t.header) {
    try {
      if (f.size <= 4) (void)ulvas::read_number(bytes, 0, f);
      else (void)ulvas::read_text(bytes, 0, f);
    } catch (const ulvas::Failure&) {
    }
  }
  for (size_t l = 0; l < t.lists.size(); ++l) {
    const int list = static_cast<int>(l);
    for (int32_t within : {0, last_holder(bytes, t, list)}) {
      try {
        ulvas::ListPlace p = ulvas::list_place(bytes, t, list, within);
        std::span<const ulvas::Field> fields = ulvas::record_fields(bytes, t, list);
        for (int32_t i = 0; i < p.count && i < 8; ++i) {
          for (const ulvas::Field& f : fields) {
            if (f.size <= 4) (void)ulvas::read_number(bytes, p.at(i), f);
            else (void)ulvas::read_text(bytes, p.at(i), f);
          }
        }
      } catch (const ulvas::Failure&) {
      }
    }
  }
  for (size_t r = 0; r < t.ranges.size(); ++r) {
    try {
      int32_t owners = t.ranges[r].owner < 0 ? 1 : ulvas::list_place(bytes, t, t.ranges[r].owner).count;
      for (int32_t i = 0; i < owners && i < 8; ++i) {
        (void)ulvas::range_of(bytes, t, static_cast<int>(r), t.ranges[r].owner < 0 ? -1 : i);
      }
    } catch (const ulvas::Failure&) {
    }
  }
}

}  // namespace

ULVAS_FUZZ_TARGET({
  std::string bytes(input);
  const FileType* type = ulvas::file_type_of(bytes);
  if (!type) {
    if (bytes.size() < 8) return 0;
    type = &ulvas::file_types()[static_cast<unsigned char>(bytes[0]) % ulvas::file_types().size()];
    bytes.replace(0, 8, type->signature);
  }
  const FileType& t = *type;
  read_all(bytes, t);
  for (size_t l = 0; l < t.lists.size(); ++l) {
    const int list = static_cast<int>(l);
    const int32_t within = last_holder(bytes, t, list);
    int32_t count = 0;
    int32_t size = 0;
    try {
      ulvas::ListPlace p = ulvas::list_place(bytes, t, list, within);
      count = p.count;
      size = p.record_size;
    } catch (const ulvas::Failure&) {
      continue;
    }
    std::string record(static_cast<size_t>(size), '\x01');
    // Inserted first and last, into no range and into a range that points
    // into the list; removed first and last, and all of them.
    for (int32_t position : {0, count}) {
      int range = -1;
      for (size_t r = 0; r < t.ranges.size(); ++r) {
        if (t.ranges[r].target == list) range = static_cast<int>(r);
      }
      for (int owner_range : {-1, range}) {
        std::string copy = bytes;
        try {
          ulvas::insert_records(copy, t, list, position, record, owner_range,
                                owner_range >= 0 && t.ranges[static_cast<size_t>(owner_range)].owner >= 0 ? 0 : -1,
                                within);
          read_all(copy, t);
        } catch (const ulvas::Failure&) {
        }
      }
    }
    for (int32_t position : {0, count > 0 ? count - 1 : 0}) {
      std::string copy = bytes;
      try {
        ulvas::delete_records(copy, t, list, position, 1, within);
        read_all(copy, t);
      } catch (const ulvas::Failure&) {
      }
    }
    std::string copy = bytes;
    try {
      ulvas::delete_records(copy, t, list, 0, count, within);
      read_all(copy, t);
    } catch (const ulvas::Failure&) {
    }
  }
})
