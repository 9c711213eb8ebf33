/*
 * Tests the lexer by writing out the complete token stream of an input as one string and comparing
 * it with the expected one. The helper tokens() drives next() until the end of the text or the
 * first error, so kinds, payloads and places are checked in a single comparison. Two table tests
 * cover the token forms and the counting of columns, and a third one the behaviour at the end of
 * the input.
 */
#include "tp2/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"

namespace ulvas::tp2 {
namespace {

// Each token as KIND:text@line:column (text: the payload, or the spelling
// of punctuation).
std::string tokens(std::string_view text) {
  // The lexer keeps a pointer to this name, so it must live as long as the lexer does; static
  // storage takes care of that.
  static const std::string file = "t.tpa";
  Diagnostics d(false);
  Lexer lexer(&file, text, d);
  std::string out;
  while (true) {
    Token t = lexer.next();
    if (t.kind == Tok::kEof) break;
    // The first error ends the listing: what was read so far stays in front, followed by the full
    // report text. at() throws if an error token came without a diagnostic.
    if (t.kind == Tok::kError) return out + (out.empty() ? "" : " ") + "ERROR " + d.all().at(0).text();
    std::string payload;
    switch (t.kind) {
      // The "!" marks a recognised keyword, so COPY is shown as "COPY!" and the lower case word as
      // "copy". A word may also contain the sign itself, as "d!" does.
      case Tok::kWord: payload = std::string(t.text) + (t.keyword != Cmd::kNone ? "!" : ""); break;
      case Tok::kString: payload = "<" + std::string(t.text) + ">"; break;
      case Tok::kTraRef: payload = format("@%d", t.number); break;
      case Tok::kStrRef: payload = format("#%d", t.number); break;
      case Tok::kSound: payload = "[" + std::string(t.text) + "]"; break;
      case Tok::kInline: payload = std::string(t.text) + "|" + std::string(t.content) + "|"; break;
      default: payload = std::string(t.spelling);
    }
    if (!out.empty()) out += ' ';
    out += format("%s@%d:%d", payload, t.line, t.column);
  }
  return out;
}

TEST(Tp2Lexer, TokensAndTheirPlaces) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // In "d!=e" the "!" may follow the first character of a word and is taken into it, so the next
  // token is "=" and not kNotEquals.
  const Case cases[] = {
      // Keywords are upper case; words hold # - . ' ! $ : \ / after the first
      // character.
      {"COPY copy c#brandock CD_EXTEND-O-MATIC a.itm x/y\\z", "COPY!@1:1 copy@1:6 c#brandock@1:11 "
       "CD_EXTEND-O-MATIC@1:22 a.itm@1:40 x/y\\z@1:46"},
      {"~a \"b\"~ \"c ~d~\" ~~~~~e~f\"g~~~~~ ~~", "<a \"b\">@1:1 <c ~d~>@1:9 <e~f\"g>@1:17 <>@1:33"},
      {"%MOD_FOLDER% %a%/lib/%b%.tpa 100%", "<%MOD_FOLDER%>@1:1 <%a%/lib/%b%.tpa>@1:14 100%@1:30"},
      {"~one\ntwo~ x", "<one\ntwo>@1:1 x@2:6"},
      {"@12 @-3 #5 #-7 ~t~ [snd]", "@12@1:1 @-3@1:5 #5@1:9 #-7@1:12 <t>@1:16 [snd]@1:20"},
      {"0x1F 0b101 0o17 1_000 12abc", "0x1F@1:1 0b101@1:6 0o17@1:12 1_000@1:17 12abc@1:23"},
      {"a=b==c=>d!=e<=f>=g<<h>>i", "a@1:1 =@1:2 b@1:3 ==@1:4 c@1:6 =>@1:7 d!@1:9 =@1:11 e@1:12 "
       "<=@1:13 f@1:15 >=@1:16 g@1:18 <<@1:19 h@1:21 >>@1:22 i@1:24"},
      {"( ) ; , ? : $ + - * / ** ++ -- += -= *= /= |= &= && || & | ^^ ^ !",
       "(@1:1 )@1:3 ;@1:5 ,@1:7 ?@1:9 :@1:11 $@1:13 +@1:15 -@1:17 *@1:19 /@1:21 **@1:23 ++@1:26 "
       "--@1:29 +=@1:32 -=@1:35 *=@1:38 /=@1:41 |=@1:44 &=@1:47 &&@1:50 ||@1:53 &@1:56 |@1:58 "
       "^^@1:60 ^@1:63 !@1:65"},
      // Comments nest and may stand anywhere between tokens; a tab moves to
      // the next multiple of 8.
      {"a /* x /* y */ z */ b // c\n\td", "a@1:1 b@1:21 d@2:8"},
      {"\xEF\xBB\xBFOUTER_SET", "OUTER_SET!@1:1"},
      {"<<<<<<<< .../inline/x.baf\nIF ~a~\n  >>>>>>>> \nEND", ".../inline/x.baf|IF ~a~\n|@1:1 END!@4:1"},
      {"x < << <<<<<<<", "x@1:1 <@1:3 <<@1:5 <<@1:8 <<@1:10 <<@1:12 <@1:14"},
      // Errors.
      {"a ~never", "a@1:1 ERROR [t.tpa] LEXER ERROR at line 1 column 3-3\nNear Text: ~\n\tinvalid character [~]\n"},
      {"@x", "ERROR [t.tpa] LEXER ERROR at line 1 column 1-1\nNear Text: @\n\tinvalid character [@]\n"},
      {"a\n  /* open /* nested */",
       "a@1:1 ERROR [t.tpa] LEXER ERROR at line 2 column 3-3\nNear Text: /\n\tunterminated comment\n"},
      {"`", "ERROR [t.tpa] LEXER ERROR at line 1 column 1-1\nNear Text: `\n\tinvalid character [`]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.shown) << c.text;
}

// Columns count from the start of each line, a tab moving to the next
// multiple of 8, over strings and comments of several lines; a comment
// ends at its first unnested close.
TEST(Tp2Lexer, ColumnsAfterTabsStringsAndComments) {
  struct Case {
    const char* text;
    const char* shown;
  };
  // In the first case the tab after a is in column 2 and leads to 8 for b. The next two tabs, in
  // columns 9 and 16, lead to 16 and 24 for c, and the one in column 27 leads to 32 for d.
  const Case cases[] = {
      {"a\tb\t\tc  \td",
       "a@1:1 b@1:8 c@1:24 d@1:32"},
      {"~x\ty~\tz ~one\n\ttwo~\tw",
       "<x\ty>@1:1 z@1:16 <one\n\ttwo>@1:18 w@2:16"},
      {"/* a\n\t b */\tc /*/ d */ e /**/*/ f",
       "c@2:16 e@2:27 *@2:33 /@2:34 f@2:36"},
      {"a /* x\n /* y\n\t*/ z */\tb\n  // tail\tc",
       "a@1:1 b@3:16"},
      {"a //\tend",
       "a@1:1"},
      {"a\r\n\t\tb\f\vc",
       "a@1:1 b@2:16 c@2:19"},
      {"x /* a */*/ y",
       "x@1:1 *@1:10 /@1:11 y@1:13"},
      {"\t[s\tnd]\tx\n<<<<<<<< n\n\tz\n>>>>>>>>\t\ty",
       "[s\tnd]@1:8 x@1:24 n|\tz\n|@2:1"},
      {"\xEF\xBB\xBF\ta b",
       "a@1:8 b@1:10"},
      {"a\n\t/* x */ ~open",
       "a@1:1 ERROR [t.tpa] LEXER ERROR at line 2 column 16-16\nNear Text: ~\n\tinvalid character [~]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.shown) << c.text;
}

// Reaching the end does not use anything up: a caller may ask again and gets kEof again, and the
// empty diagnostics show that this is not treated as an error.
TEST(Tp2Lexer, EndOfInputRepeats) {
  static const std::string file = "t.tpa";
  Diagnostics d(false);
  Lexer lexer(&file, "a", d);
  EXPECT_EQ(lexer.next().text, "a");
  EXPECT_EQ(lexer.next().kind, Tok::kEof);
  EXPECT_EQ(lexer.next().kind, Tok::kEof);
  EXPECT_TRUE(d.all().empty());
}

}  // namespace
}  // namespace ulvas::tp2
