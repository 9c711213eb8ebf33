/*
 * Tests the pattern engine over raw byte strings: what a search finds and where, what the groups
 * hold, which patterns are refused, and what replacement gives. Most tables are rows of SearchCase
 * passed to check_search, which compiles a fresh Pattern for each row; tests that need other
 * expectations declare a Row of their own. Table rows run under a SCOPED_TRACE showing the
 * pattern, so a failure points to its row. Strings that hold a NUL carry the s suffix, because a
 * std::string built from a plain literal ends at the first NUL.
 */
#include "base/pattern.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"

namespace ulvas {
namespace {

using namespace std::string_literals;

constexpr PatternMode kSens = PatternMode::kCaseSensitive;
constexpr PatternMode kFold = PatternMode::kCaseInsensitive;
constexpr PatternMode kLit = PatternMode::kLiteral;

// One search and its expected outcome. Rows that expect no match stop at nullopt, since start and
// groups are compared only after a match. An empty groups list means the groups are not checked,
// not that the pattern has none: the row for \(a\)\10 has a group and lists nothing.
struct SearchCase {
  std::string pattern;
  PatternMode mode;
  std::string text;
  // The expected whole match, nullopt when nothing matches.
  std::optional<std::string> match;
  // A byte offset in the whole text, also when the search begins at a later offset.
  size_t start = 0;
  // Expected texts of groups 1.., nullopt for a group that is unset.
  std::vector<std::optional<std::string>> groups = {};
};

// Runs one row, searching from the given offset. A failed ASSERT returns from this function only,
// so the calling loop still goes on to the remaining rows.
void check_search(const SearchCase& c, size_t from = 0) {
  SCOPED_TRACE("pattern [" + c.pattern + "] on [" + c.text + "]");
  Pattern p(c.pattern, c.mode);
  PatternMatch m;
  bool found = p.search(c.text, from, &m);
  ASSERT_EQ(found, c.match.has_value());
  // The assertion above has shown that a match was neither expected nor found, so there is no span
  // to compare.
  if (!found) return;
  EXPECT_EQ(m.start, c.start);
  // The end is exclusive, so the length is end minus start. The next check reads the same text
  // through group 0, so the two records of the whole match have to agree.
  EXPECT_EQ(c.text.substr(m.start, m.end - m.start), *c.match);
  EXPECT_EQ(m.group(c.text, 0), *c.match);
  // Group 0 is the whole match and is not listed in the row, so entry g describes group g + 1.
  for (size_t g = 0; g < c.groups.size(); ++g) {
    SCOPED_TRACE("group " + std::to_string(g + 1));
    // An unset group differs from one that matched an empty text: \(\)x on "yx" expects "" for its
    // group, while \(a\)\|b on "b" expects nullopt.
    ASSERT_EQ(m.group_set(g + 1), c.groups[g].has_value());
    if (c.groups[g]) {
      EXPECT_EQ(m.group(c.text, g + 1), *c.groups[g]);
    }
  }
}

// Patterns are written as C++ literals, so every backslash of the pattern is doubled here. The
// leftmost match counts: for \bcat\b on "concat cats cat", the cat at 3 follows a word byte and
// the one at 7 is followed by s, which leaves the one at 12.
TEST(Pattern, SyntaxTable) {
  // Some rows depend on how an operator binds. In ** the first star is a plain byte and the second
  // repeats it, so all of "***" matches. In (?i)a the ? makes the parenthesis optional, so "i)a"
  // matches at 4. A reversed range such as [z-a] holds no byte, and its complement therefore
  // accepts any.
  const std::vector<SearchCase> cases = {
      // A period: any byte but a line feed.
      {"a.c", kSens, "xabc", "abc", 1},
      {"a.c", kSens, "a\nc", std::nullopt},
      {"a.c", kSens, "a\rc", "a\rc", 0},
      // Postfix operators.
      {"ab*c", kSens, "xac", "ac", 1},
      {"ab*c", kSens, "abbbc", "abbbc", 0},
      {"ab+c", kSens, "xac", std::nullopt},
      {"ab+c", kSens, "abbc", "abbc", 0},
      {"ab?c", kSens, "abbc", std::nullopt},
      {"ab?c", kSens, "abc", "abc", 0},
      {"\\(ab\\)+", kSens, "xababa", "abab", 1, {"ab"}},
      // Bracket expressions.
      {"[a-c]+", kSens, "xxbcad", "bca", 2},
      {"[^a-c]+", kSens, "abxyc", "xy", 2},
      {"[]x]+", kSens, "a]x]b", "]x]", 1},
      {"[^]x]", kSens, "]]xq", "q", 3},
      {"[a-]+", kSens, "x-a-", "-a-", 1},
      {"[-a]+", kSens, "x-a-", "-a-", 1},
      {"[\\]", kSens, "a\\b", "\\", 1},
      {"[\\n]+", kSens, "xn\\y", "n\\", 1},
      {"[.*+?^$|(){}]+", kSens, "ab.*+?^$|(){}c", ".*+?^$|(){}", 2},
      {"[z-a]", kSens, "az-", std::nullopt},
      {"[^z-a]", kSens, "a", "a", 0},
      {"[^a]", kSens, "a\na", "\n", 1},
      {"[[:alpha:]]", kSens, "b:]", ":]", 1},
      // Anchors on multi-line text.
      {"^b", kSens, "a\nb", "b", 2},
      {"^a", kSens, "ba", std::nullopt},
      {"a$", kSens, "a\nb", "a", 0},
      {"b$", kSens, "ba\nb", "b", 3},
      {"b$", kSens, "ab\nb", "b", 1},
      {"a$", kSens, "ab", std::nullopt},
      {"^$", kSens, "a\n\nb", "", 2},
      {"^$", kSens, "a\n", "", 2},
      {"^x$", kSens, "ax\nx\nxb", "x", 3},
      // Alternation and groups.
      {"cat\\|dog", kSens, "hotdog", "dog", 3},
      {"a\\(b\\|c\\)d", kSens, "abd acd", "abd", 0, {"b"}},
      {"\\(a*\\)\\(b\\)", kSens, "xaab", "aab", 1, {"aa", "b"}},
      {"\\(a\\)\\|b", kSens, "b", "b", 0, {std::nullopt}},
      {"\\(\\)x", kSens, "yx", "x", 1, {""}},
      {"a\\|", kSens, "b", "", 0},
      // Back-references; a digit after one is a plain digit.
      {"\\(ab\\)\\1", kSens, "xabaabab", "abab", 4, {"ab"}},
      {"\\(a\\)\\10", kSens, "aaa0", "aa0", 1},
      {"\\(a\\)\\(b\\)\\2\\1", kSens, "abba", "abba", 0, {"a", "b"}},
      {"\\(a\\)\\|b\\1", kSens, "b", std::nullopt},
      // Word boundaries; "_" and Latin-1 letters are word bytes.
      {"\\bcat\\b", kSens, "concat cats cat", "cat", 12},
      {"\\bcat", kSens, "_cat cat", "cat", 5},
      {"\\bx", kSens, "\xe9x x", "x", 3},
      {"x\\b", kSens, "x\xff x", "x", 3},
      {"\\b", kSens, "  ", std::nullopt},
      {"\\b", kSens, "ab", "", 0},
      // A backslash before a special byte (or any other) gives that byte.
      {"a\\.b", kSens, "axb a.b", "a.b", 4},
      {"\\*", kSens, "a*", "*", 1},
      {"\\[x\\]", kSens, "x[x]", "[x]", 1},
      {"\\$\\^", kSens, "a$^b", "$^", 1},
      {"\\\\", kSens, "a\\b", "\\", 1},
      {"\\+\\?", kSens, "a+?", "+?", 1},
      {"\\n", kSens, "\nn", "n", 1},
      {"\\{", kSens, "a{", "{", 1},
      // PCRE2 syntax is plain text here.
      {"(a|b){2}", kSens, "ab (a|b){2}", "(a|b){2}", 3},
      {"a{2}", kSens, "aa", std::nullopt},
      {"\\d\\w\\s", kSens, "d w s", std::nullopt},
      {"\\d\\w\\s", kSens, "dws", "dws", 0},
      {"(\\?i)a", kSens, "A(?i)a", "(?i)a", 1},
      {"(?i)a", kSens, "I)A i)a", "i)a", 4},
      // A postfix operator with no item before it stands for itself.
      {"*a", kSens, "x*a", "*a", 1},
      {"+a", kSens, "+a", "+a", 0},
      {"?", kSens, "a?", "?", 1},
      {"**", kSens, "***x", "***", 0},
      {"\\(*a\\)", kSens, "a*a", "*a", 1, {"*a"}},
      {"a\\|*b", kSens, "b*b", "*b", 1},
      {"^*", kSens, "*x", "*", 0},
      {"x$*", kSens, "x", std::nullopt},
      // Stacked operators combine and are always greedy.
      {"a**", kSens, "aaa", "aaa", 0},
      {"a?+", kSens, "aaa", "aaa", 0},
      {"a*?", kSens, "aaa", "aaa", 0},
      {"a+?", kSens, "b", "", 0},
      {"a??", kSens, "aa", "a", 0},
      {"a++", kSens, "baa", "aa", 1},
      {"\\(ab\\)*+", kSens, "ababx", "abab", 0, {"ab"}},
  };
  for (const SearchCase& c : cases) check_search(c);
}

// A NUL is an ordinary byte in patterns, sets, groups and texts. The $ row shows that the length
// does not come from a terminator: "a\0b" has three bytes, so the end is found at 3, not at 1.
TEST(Pattern, NulBytes) {
  const std::vector<SearchCase> cases = {
      {"b.d", kSens, "ab\0d"s, "b\0d"s, 1},
      {"a\0b"s, kSens, "a\0\0a\0b"s, "a\0b"s, 3},
      {"[^x]+", kSens, "x\0\0x"s, "\0\0"s, 1},
      {"[\0-\x01]+"s, kSens, "ab\x01\0c"s, "\x01\0"s, 2},
      {"\0"s, kLit, "abc\0"s, "\0"s, 3},
      {"$", kSens, "a\0b"s, "", 3},
      {"\\(\0\\)\\1"s, kFold, "a\0\0"s, "\0\0"s, 1, {"\0"s}},
  };
  for (const SearchCase& c : cases) check_search(c);
}

// Paired Latin-1 letters lie 32 apart, as \xc9 and \xe9 do, but that distance alone makes no pair:
// \xd7 and \xf7, \xdf and \xff, and @ and the backquote are also 32 apart and must not match each
// other.
TEST(Pattern, Latin1CaseFolding) {
  // A range folds byte by byte. The range \xd0-\xde contains \xd7, which has no partner, so on
  // "\xf7\xf0" the first byte is passed over and \xf0 matches at 1.
  const std::vector<SearchCase> cases = {
      {"hello", kFold, "say HeLLo", "HeLLo", 4},
      {"HELLO", kFold, "hello", "hello", 0},
      {"hello", kSens, "HELLO", std::nullopt},
      {"\xe9t\xe9", kFold, "x\xc9T\xc9", "\xc9T\xc9", 1},
      {"\xc0", kFold, "\xe0", "\xe0", 0},
      {"\xde", kFold, "\xfe", "\xfe", 0},
      {"\xe0", kSens, "\xc0", std::nullopt},
      // Bytes without a partner do not fold.
      {"\xd7", kFold, "\xf7", std::nullopt},
      {"\xf7", kFold, "\xd7", std::nullopt},
      {"\xdf", kFold, "\xff", std::nullopt},
      {"\xff", kFold, "\xdf", std::nullopt},
      {"\xdf", kFold, "\xdf", "\xdf", 0},
      {"[@\\[]", kFold, "`{", std::nullopt},
      // Sets and ranges fold; complements exclude both cases.
      {"[a-c]+", kFold, "xBaC", "BaC", 1},
      {"[\xe0-\xe2]", kFold, "a\xc1", "\xc1", 1},
      {"[\xd0-\xde]", kFold, "\xf7\xf0", "\xf0", 1},
      {"[\xf8-\xfe]", kFold, "\xd7\xd8", "\xd8", 1},
      {"[^a]", kFold, "Aab", "b", 2},
      {"[^\xe9]", kFold, "\xc9\xe9z", "z", 2},
      // Back-references fold too.
      {"\\(\xe9x\\)\\1", kFold, "\xe9x\xc9X", "\xe9x\xc9X", 0, {"\xe9x"}},
      {"\\(ab\\)\\1", kSens, "abAB", std::nullopt},
      {"^view", kFold, "x\nViEw", "ViEw", 2},
      {"\\bSW1H", kFold, "xsw1h sw1h01", "sw1h", 6},
  };
  for (const SearchCase& c : cases) check_search(c);
}

// Literal mode still compares case, so Abc is not found in "abc". An empty literal matches the
// empty span at the offset where the search begins.
TEST(Pattern, LiteralMode) {
  const std::vector<SearchCase> cases = {
      {"a.b*[c]\\(", kLit, "xa.b*[c]\\(y", "a.b*[c]\\(", 1},
      {"a.b", kLit, "axb", std::nullopt},
      {"^$", kLit, "x^$", "^$", 1},
      {"\\", kLit, "a\\", "\\", 1},
      {"(x)", kLit, "x(x)", "(x)", 1},
      {"Abc", kLit, "abc", std::nullopt},
      {"", kLit, "abc", "", 0},
  };
  for (const SearchCase& c : cases) check_search(c);
  // As a regular expression this text would fail to compile; as a literal it opens no group.
  EXPECT_EQ(Pattern("\\(a", kLit).group_count(), 0u);
}

TEST(Pattern, SearchFromKeepsContextBeforeOffset) {
  // The offset does not make a line start or a word boundary.
  check_search({"^a", kSens, "aa\na", "a", 3}, 1);
  // The search begins between a and b, and the a before that offset rules out a boundary there, so
  // the b at 3 is the first match.
  check_search({"\\bb", kSens, "ab b", "b", 3}, 1);
  check_search({"a", kSens, "aaa", "a", 2}, 2);
  check_search({"a", kSens, "aaa", std::nullopt}, 3);
  // An offset equal to the text's size is still a valid place for an empty match; 4 lies past the
  // end of the three bytes and finds nothing.
  check_search({"", kSens, "aaa", "", 3}, 3);
  check_search({"", kSens, "aaa", std::nullopt}, 4);
}

TEST(Pattern, MatchAtStartAndWhole) {
  struct Row {
    std::string pattern;
    PatternMode mode;
    std::string text;
    bool found;  // anywhere
    bool at_start;
    // Where match_at_start is expected to end. It is read only when at_start is true; other rows
    // hold 0.
    size_t prefix_end;
    // Not the same as prefix_end reaching the size: a\|ab on "ab" matches at the start with its
    // first branch and ends at 1, yet matches_whole has to try the second branch and succeed.
    bool whole;
  };
  // Anchors keep their line meaning in both calls. On "abc\n", abc$ ends at 3 because $ holds
  // before a line feed, but the line feed is left over, so the whole text does not match. On
  // "x\nview", ^VIEW is found by search but not at offset 0.
  const Row rows[] = {
      {"sw1h", kFold, "SW1H01.ITM", true, true, 4, false},
      {"sw1h", kFold, "XSW1H01.ITM", true, false, 0, false},
      {"sw1h01.itm", kFold, "SW1H01.ITM", true, true, 10, true},
      {"^VIEW", kFold, "viewer x", true, true, 4, false},
      {"^VIEW", kFold, "x\nview", true, false, 0, false},
      {"b", kSens, "ab", true, false, 0, false},
      {"c", kSens, "ab", false, false, 0, false},
      {"a\\|ab", kSens, "ab", true, true, 1, true},
      {"a*", kSens, "aab", true, true, 2, false},
      {"a*", kSens, "", true, true, 0, true},
      {"[a-z]+", kSens, "abc", true, true, 3, true},
      {"[a-z]+", kSens, "abc\n", true, true, 3, false},
      {"abc$", kSens, "abc\n", true, true, 3, false},
      {"a.c", kLit, "a.c", true, true, 3, true},
      {"a.c", kLit, "abc", false, false, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("pattern [" + r.pattern + "] on [" + r.text + "]");
    Pattern p(r.pattern, r.mode);
    PatternMatch m;
    // This assertion stands in the test body itself, so a wrong result here ends the test and the
    // later rows do not run.
    ASSERT_EQ(p.match_at_start(r.text, &m), r.at_start);
    if (r.at_start) {
      EXPECT_EQ(m.start, 0u);
      EXPECT_EQ(m.end, r.prefix_end);
    }
    EXPECT_EQ(p.matches_whole(r.text), r.whole);
    // The anchored variants leave the unanchored search as it was.
    EXPECT_EQ(p.search(r.text), r.found);
  }
}

TEST(Pattern, MalformedPatternsFail) {
  struct Row {
    std::string pattern;
    std::string reason;
  };
  // A back-reference needs a group opened to its left. In the last row \2 stands inside group 1,
  // before group 2 opens, so it fails although the pattern has two groups.
  const Row rows[] = {
      {"\\(a", "unmatched \\("},
      {"\\(a\\)\\)", "unmatched \\)"},
      {"[abc", "unmatched ["},
      {"[]", "unmatched ["},
      {"[^]", "unmatched ["},
      {"abc\\", "trailing backslash"},
      {"\\1", "reference to undefined group \\1"},
      {"\\(a\\2\\)\\(b\\)", "reference to undefined group \\2"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.pattern);
    // Both regular-expression modes must refuse the pattern with the same message; literal mode is
    // tried after the loop, where the same text has to compile.
    for (PatternMode mode : {kSens, kFold}) {
      try {
        Pattern p(r.pattern, mode);
        // Reached only when the constructor accepted the pattern. ADD_FAILURE records this without
        // throwing, so the handler below does not see it.
        ADD_FAILURE() << "no failure";
      } catch (const Failure& f) {
        EXPECT_EQ(f.kind(), FailureKind::kFailure);
        EXPECT_EQ(f.message(), "invalid regular expression [" + r.pattern + "]: " + r.reason);
      }
    }
    // The same text is a fine literal.
    EXPECT_TRUE(Pattern(r.pattern, kLit).search("x" + r.pattern));
  }
}

TEST(Pattern, ReplaceAll) {
  struct Row {
    std::string pattern;
    PatternMode mode;
    std::string text;
    std::string tmpl;
    std::string expected;
    size_t count;
  };
  // Empty matches count as replacements. For x* on "xxa", the run xx gives the first dash, the
  // empty match at 2 the second, then a is copied and the empty match at the end gives the third:
  // "--a-" with a count of 3.
  const std::vector<Row> rows = {
      {")[\r\n\t ]+", kSens, "A() \n\tB()\r\n", ")\r\n", "A()\r\nB()\r\n", 2},
      {"%KIT%", kSens, "x%KIT%y%KIT%", "5", "x5y5", 2},
      {"%KIT%", kSens, "x%KITy", "5", "x%KITy", 0},
      {"\\([a-z]+\\)=\\([0-9]+\\)", kSens, "a=1, bc=22", "\\2:\\1", "1:a, 22:bc", 2},
      {"o", kSens, "foo", "[\\0]", "f[o][o]", 2},
      {"a", kSens, "a", "x\\\\y", "x\\y", 1},
      {"a", kSens, "a", "\\\\1", "\\1", 1},
      {"a", kSens, "a", "\\\\\\1", "\\", 1},
      {"a", kSens, "a", "\\n\\", "\\n\\", 1},
      {"\\(a\\)\\|b", kSens, "ab", "<\\1>", "<a><>", 2},
      {"a", kSens, "a", "<\\5>", "<>", 1},
      {"x*", kSens, "abc", "-", "-a-b-c-", 4},
      {"x*", kSens, "xxa", "-", "--a-", 3},
      {"", kSens, "", "-", "-", 1},
      {"^", kSens, "a\nb", ">", ">a\n>b", 2},
      {"^", kSens, "a\n", ">", ">a\n>", 2},
      {"$", kSens, "a\nb", "<", "a<\nb<", 2},
      {"\\bx", kSens, "x xx ax", "y", "y yx ax", 2},
      {"view", kFold, "View VIEW vie", "\\0!", "View! VIEW! vie", 2},
      {"\xe9", kFold, "\xc9\xe9\xf7", "e", "ee\xf7", 2},
      {"a.b", kLit, "a.b axb", "[\\0\\1]", "[a.b] axb", 1},
      {"\0"s, kLit, "a\0b\0"s, "0", "a0b0", 2},
      {"b", kSens, "a\0b\0"s, "\\0\\0", "a\0bb\0"s, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE("pattern [" + r.pattern + "] on [" + r.text + "] with [" + r.tmpl + "]");
    // No row expects 99, so a count that was left unwritten shows up, also in the row that expects
    // 0.
    size_t count = 99;
    EXPECT_EQ(Pattern(r.pattern, r.mode).replace_all(r.text, r.tmpl, &count), r.expected);
    EXPECT_EQ(count, r.count);
  }
}

TEST(Pattern, ExpandTemplateForOneMatch) {
  // The optional group 2 takes no part in matching "k42", but it keeps its place in the groups,
  // which therefore hold four entries: the whole match and three groups.
  Pattern p("\\(k\\)\\(x\\)?\\([0-9]+\\)");
  std::string text = "id k42;";
  PatternMatch m;
  ASSERT_TRUE(p.search(text, 0, &m));
  ASSERT_EQ(m.groups.size(), 4u);
  EXPECT_FALSE(m.group_set(2));
  EXPECT_EQ(expand_template("\\3-\\1[\\2]\\0\\\\\\9", text, m), "42-k[]k42\\");
  EXPECT_EQ(expand_template("", text, m), "");
}

TEST(Pattern, CopiesShareCompiledCode) {
  std::vector<Pattern> table;
  {
    // The original is destroyed at the end of this block, so the copy in the table must keep the
    // compiled code alive by itself.
    Pattern original("\\(b\\)+", kFold);
    table.push_back(original);
    table.push_back(Pattern("q", kLit));
  }
  PatternMatch m;
  ASSERT_TRUE(table[0].search("aBbc", 0, &m));
  EXPECT_EQ(m.start, 1u);
  // Folding lets \(b\)+ take both B and b, the bytes at 1 and 2, so the exclusive end is 3.
  EXPECT_EQ(m.end, 3u);
  EXPECT_EQ(table[0].source(), "\\(b\\)+");
  EXPECT_EQ(table[0].mode(), kFold);
  EXPECT_EQ(table[0].group_count(), 1u);
  EXPECT_TRUE(table[1].matches_whole("q"));
}

TEST(Pattern, LongTexts) {
  // Linear replacement over a large text, and deep repetition of a group
  // (which needs more than PCRE2's default JIT stack).
  std::string text(1 << 20, 'a');
  size_t count = 0;
  std::string out = Pattern("a").replace_all(text, "bb", &count);
  EXPECT_EQ(count, text.size());
  EXPECT_EQ(out, std::string(2 * text.size(), 'b'));

  std::string ab;
  // Gives 400,000 bytes before the final c, and the group below matches one byte at a time, so it
  // repeats 400,000 times in a single match.
  for (int i = 0; i < 200000; ++i) ab += "ab";
  ab += "c";
  PatternMatch m;
  ASSERT_TRUE(Pattern("\\(a\\|b\\)*c").search(ab, 0, &m));
  EXPECT_EQ(m.start, 0u);
  EXPECT_EQ(m.end, ab.size());
  // A repeated group keeps the text of its last round, here the b just before the c.
  EXPECT_EQ(m.group(ab, 1), "b");
}

}  // namespace
}  // namespace ulvas
