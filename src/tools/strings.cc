/*
 * Prints, searches, queues and overlays the numbered strings held in a GameContext. Showing and
 * searching read the tables and write each result to the given stream, while appending hands texts
 * to resolve_lse and merging overwrites entries of the male table in place. Searching and merging
 * look at the male table alone.
 */
#include "tools/strings.h"

#include <algorithm>

#include "base/case.h"
#include "base/format.h"
#include "base/pattern.h"
#include "base/util.h"
#include "dcompile/translation.h"

namespace ulvas {
namespace {

void write_out(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
}

}  // namespace

void show_strings(const GameContext& context, const std::vector<int64_t>& refs, std::FILE* out) {
  for (int64_t n : refs) {
    std::string male = display_form(context.male_table, n);
    std::string female = display_form_optional(context.female_table, n);
    // The whole display forms are compared, so a female entry that differs only in its sound still
    // prints both lines.
    if (!female.empty() && female != male) {
      write_out(out, format("String #%d is %s (MALE)\nString #%d is %s (FEMALE)\n", n, male, n,
                            female));
    } else {
      write_out(out, format("String #%d is %s\n", n, male));
    }
  }
}

void find_strings(const GameContext& context, const std::vector<std::string>& patterns,
                  std::FILE* out) {
  if (patterns.empty()) return;
  std::vector<Pattern> expressions;
  expressions.reserve(patterns.size());
  for (const std::string& p : patterns) expressions.emplace_back(p, PatternMode::kCaseInsensitive);
  const StringTable& table = context.male_table;
  for (size_t i = 0; i < table.size(); ++i) {
    // Sounds are left out of the match: an entry ~nothing~ [HELLO] is not found by hello.
    const std::string_view text = table[i].text;
    bool matched = std::any_of(expressions.begin(), expressions.end(),
                               [&](const Pattern& e) { return e.search(text); });
    if (matched) {
      write_out(out, format("String #%d is %s\n", i, display_form(table, static_cast<int64_t>(i))));
    }
  }
}

void append_new_strings(Translations& translations, GameContext& context,
                        const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    resolve_lse(translations, context, LocalString{text, "", text, ""});
  }
}

void merge_string_tables(GameContext& context, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto [base, extension] = split_extension(latin1_upper(name));
    // A string table has the limit of DIALOG.TLK itself, not that of
    // ordinary files.
    FetchedResource resource =
        fetch_resource(context, true, base, extension, kMaxStringTableSize);
    // Parsing comes before the first write, so a bad table changes no entry, but tables named
    // earlier stay merged.
    StringTable merged = parse_string_table(name, resource.bytes);
    // The table never grows: five merged entries over three replace three, and two replace the
    // first two.
    size_t count = std::min(merged.size(), context.male_table.size());
    for (size_t i = 0; i < count; ++i) context.male_table.set(i, merged[i]);
    context.male_modified = true;
    ++context.string_changes;
  }
}

}  // namespace ulvas
