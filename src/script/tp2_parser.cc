/*
 * Turns the tokens of a TP2 file or an installation log into trees by recursive descent.
 * parse_file reads the header parts in a fixed order and then the components, whose action lists
 * lead through parse_action into patches, copy conditions, kit texts and, for ACTION_IF, nested
 * lists. The methods share the reader state of ParserCore, so each has to stop with the lookahead
 * at the first token it does not own. Numbers of byte patches and size conditions stay texts until
 * their list has ended, because the position in an error report depends on when they are
 * converted.
 */
#include "script/tp2_parser.h"

#include <array>
#include <optional>
#include <utility>

#include "base/case.h"
#include "script/parse_common.h"

namespace ulvas {

// Keep this list in step with the cases of parse_action: a token listed only here ends there in a
// syntax error, and a case that is missing here is not reached, because parse_action_list stops
// before it. follows_action uses the same list to decide whether pending numbers may be converted.
bool starts_tp2_action(Token token) {
  switch (token) {
    case Token::kCopy:
    case Token::kCopyExisting:
    case Token::kCopyExistingRegexp:
    case Token::kCompile:
    case Token::kMkdir:
    case Token::kRequireFile:
    case Token::kForbidFile:
    case Token::kAppend:
    case Token::kAppendCol:
    case Token::kExtendTop:
    case Token::kExtendBottom:
    case Token::kAtExit:
    case Token::kAtInteractiveExit:
    case Token::kAtInteractiveUninstall:
    case Token::kAtUninstall:
    case Token::kAddMusic:
    case Token::kStringSet:
    case Token::kAddKit:
    case Token::kFail:
    case Token::kPrint:
    case Token::kActionIf:
      return true;
    default:
      return false;
  }
}

namespace {

// The tokens that may follow an action: another action, the next
// component, the end of an ACTION_IF branch or the end of the input.
bool follows_action(Token token) {
  // kEnd is accepted whether or not an ACTION_IF is open. A stray END after a component therefore
  // passes here and is rejected later, when parse_file expects the end of the input.
  return starts_tp2_action(token) || token == Token::kBegin || token == Token::kEnd ||
         token == Token::kEof;
}

// The tokens that may follow a non-empty patch list: a copy condition or
// whatever may follow an action.
bool follows_patch_list(Token token) {
  // The set is the same for COPY and EXTEND_TOP although only COPY goes on to read conditions. An
  // IF after an EXTEND_TOP patch list thus lets pending numbers convert first and becomes a syntax
  // error afterwards.
  return token == Token::kIf || token == Token::kUnless || token == Token::kIfSizeIs ||
         follows_action(token);
}

// One object reads one input, through either parse_file or parse_log; both run to kEof, so neither
// can follow the other on the same input.
class Tp2Parser : public ParserCore {
 public:
  using ParserCore::ParserCore;

  Tp2File parse_file() {
    Tp2File file;
    expect(Token::kBackup);
    file.backup = std::string(expect_string());
    expect(Token::kAuthor);
    file.author = std::string(expect_string());
    // The two flags may come in any order and repeat; they share one list so that their order in
    // the source is kept.
    for (;;) {
      if (at(Token::kAutoTra)) {
        take();
        file.flags.emplace_back(Tp2Flag::AutoTra{std::string(expect_string())});
      } else if (at(Token::kMenuStyle)) {
        take();
        file.flags.emplace_back(Tp2Flag::MenuStyle{std::string(expect_string())});
      } else {
        break;
      }
    }
    // Tested once, not in a loop, so a second ALLOW_MISSING falls through to the final kEof check
    // and is a syntax error.
    if (at(Token::kAllowMissing)) {
      take();
      while (at(Token::kString)) file.allow_missing.push_back(latin1_upper(take().text));
    }
    while (at(Token::kLanguage)) {
      take();
      Tp2Language language;
      language.name = std::string(expect_string());
      language.directory = std::string(expect_string());
      language.tra_files = parse_string_list();
      file.languages.push_back(std::move(language));
    }
    // A component has no closing token: its action list ends at the next BEGIN or at the end of
    // the input.
    while (at(Token::kBegin)) {
      take();
      Tp2Component component{parse_lse(), {}};
      component.actions = parse_action_list();
      file.components.push_back(std::move(component));
    }
    // Anything the steps above did not consume is reported here, such as an action before the
    // first BEGIN or a header part out of order.
    expect(Token::kEof);
    return file;
  }

  // An input without entries, empty or holding only comments, gives an empty list. Once a file
  // name is read, both numbers must follow as string references.
  std::vector<LogEntry> parse_log() {
    std::vector<LogEntry> entries;
    while (at(Token::kString)) {
      LogEntry entry;
      entry.tp2_file = std::string(take().text);
      entry.language = expect_string_ref();
      entry.component = expect_string_ref();
      entries.push_back(std::move(entry));
    }
    expect(Token::kEof);
    return entries;
  }

 private:
  // A conversion that the grammar performs when its list is complete.
  struct PendingNumber {
    // Points into an element of the list being built, so it may be set only after that list has
    // stopped growing.
    int32_t* target;
    // A view of the token's text, kept while later tokens are read; the parser counts on the lexer
    // leaving that text in place.
    std::string_view text;
  };

  // Runs the conversions of a list that has ended: only when the lookahead
  // may follow the list (otherwise the syntax error comes first), last
  // element first, with the position at the lookahead.
  template <typename Follows>
  void convert_pending(std::vector<PendingNumber>& pending, Follows follows) {
    // Without numbers the following token is not checked here, and a wrong one is left for the
    // caller to report.
    if (pending.empty()) return;
    if (!follows(peek_token())) syntax_error();
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      *it->target = integer_or_parse_error(it->text);
    }
  }

  // Ends at the first token that starts no action without judging it; the caller decides whether
  // that token is the BEGIN, END or end of input it needs.
  std::vector<Tp2Action> parse_action_list() {
    std::vector<Tp2Action> actions;
    while (starts_tp2_action(peek_token())) actions.push_back(parse_action());
    return actions;
  }

  // Must be called with the lookahead at a token that starts_tp2_action accepts. The keyword is
  // consumed first, and each case then reads its operands in source order. Operands are read in
  // separate statements or inside braces, which evaluate from left to right; plain function
  // arguments would give no such order.
  Tp2Action parse_action() {
    Token keyword = take().token;
    switch (keyword) {
      case Token::kCopy:
      case Token::kCopyExisting:
      case Token::kCopyExistingRegexp: {
        Tp2Action::Copy copy;
        copy.existing = keyword != Token::kCopy;
        copy.regexp = keyword == Token::kCopyExistingRegexp;
        // Zero pairs are allowed, and a source without a target is a syntax error at the token
        // after it. The source is copied out before the target is read, so the two reads cannot
        // swap.
        while (at(Token::kString)) {
          std::string source(take().text);
          copy.pairs.emplace_back(std::move(source), std::string(expect_string()));
        }
        copy.patches = parse_patch_list();
        copy.conditions = parse_copy_conditions();
        return copy;
      }
      case Token::kCompile: {
        Tp2Action::Compile compile;
        compile.d_files = parse_string_list();
        if (at(Token::kUsing)) {
          take();
          compile.tra_files = parse_string_list();
        }
        return compile;
      }
      case Token::kMkdir:
        return Tp2Action::Mkdir{parse_string_list()};
      case Token::kRequireFile: {
        std::string file(expect_string());
        return Tp2Action::RequireFile{std::move(file), parse_lse()};
      }
      case Token::kForbidFile: {
        std::string file(expect_string());
        return Tp2Action::ForbidFile{std::move(file), parse_lse()};
      }
      case Token::kAppend: {
        std::string file(expect_string());
        std::string text(expect_string());
        return Tp2Action::Append{std::move(file), std::move(text), parse_copy_conditions()};
      }
      case Token::kAppendCol: {
        std::string file(expect_string());
        // Only a view is held while the conditions are read; the text is split afterwards, so "$
        // x" becomes an empty value and "x".
        std::string_view text = expect_string();
        std::vector<CopyCondition> conditions = parse_copy_conditions();
        return Tp2Action::AppendCol{std::move(file), split_column_values(text),
                                    std::move(conditions)};
      }
      case Token::kExtendTop:
      case Token::kExtendBottom: {
        std::string script(expect_string());
        std::string source(expect_string());
        std::vector<Tp2Patch> patches = parse_patch_list();
        if (keyword == Token::kExtendTop) {
          return Tp2Action::ExtendTop{std::move(script), std::move(source), std::move(patches)};
        }
        return Tp2Action::ExtendBottom{std::move(script), std::move(source), std::move(patches)};
      }
      case Token::kAtExit:
        return Tp2Action::AtExit{std::string(expect_string())};
      case Token::kAtInteractiveExit:
        return Tp2Action::AtInteractiveExit{std::string(expect_string())};
      case Token::kAtInteractiveUninstall:
        return Tp2Action::AtInteractiveUninstall{std::string(expect_string())};
      case Token::kAtUninstall:
        return Tp2Action::AtUninstall{std::string(expect_string())};
      case Token::kAddMusic: {
        std::string name(expect_string());
        return Tp2Action::AddMusic{std::move(name), std::string(expect_string())};
      }
      case Token::kStringSet: {
        std::string target(expect_string());
        return Tp2Action::StringSet{std::move(target), parse_lse()};
      }
      case Token::kAddKit:
        return Tp2Action::AddKit{parse_kit()};
      case Token::kFail:
        return Tp2Action::Fail{parse_lse()};
      case Token::kPrint:
        return Tp2Action::Print{parse_lse()};
      case Token::kActionIf: {
        // Holds one level until both branches are parsed, and the condition takes at least one
        // more while it is read. With plain conditions 255 nested ACTION_IFs fit in the limit of
        // 256: the 256th reaches the limit itself and its condition exceeds it.
        Nesting nesting(*this);
        ActionCondition condition = parse_condition();
        expect(Token::kThen);
        expect(Token::kBegin);
        std::vector<Tp2Action> then_actions = parse_action_list();
        expect(Token::kEnd);
        // Stays empty without an ELSE, so a missing branch and an empty "ELSE BEGIN END" give the
        // same tree.
        std::vector<Tp2Action> else_actions;
        if (at(Token::kElse)) {
          take();
          expect(Token::kBegin);
          else_actions = parse_action_list();
          expect(Token::kEnd);
        }
        return Tp2Action::If{std::move(condition), std::move(then_actions),
                             std::move(else_actions)};
      }
      default:
        syntax_error();  // not reached: callers check starts_tp2_action
    }
  }

  // Reads exactly 14 texts and then three SAY texts. All 14 are read before any is stored, so with
  // one too few the SAY is met in place of a text and is the syntax error.
  KitDefinition parse_kit() {
    std::array<std::string_view, 14> texts;
    for (std::string_view& text : texts) text = expect_string();
    KitDefinition kit;
    // The order here is the order of the texts in the source, not a free choice: entry i receives
    // text i. These are the first 13 texts; the last, at index 13, is split into a list instead.
    std::string* fields[] = {
        &kit.name,           &kit.clasweap,     &kit.weapprof,    &kit.abclasrq, &kit.abclsmod,
        &kit.abdcdsrq,       &kit.abdcscrq,     &kit.alignmnt,    &kit.dualclas, &kit.ability_file,
        &kit.include_tables, &kit.kitlist_tail, &kit.abbreviation};
    for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = std::string(texts[i]);
    kit.stweap_values = split_column_values(texts[13]);
    expect(Token::kSay);
    kit.lower = parse_lse();
    expect(Token::kSay);
    kit.mixed = parse_lse();
    expect(Token::kSay);
    kit.help = parse_lse();
    return kit;
  }

  // Reads patches until a token that starts none, in two passes: the first builds the list, the
  // second fills in the numbers of INSERT_BYTES and DELETE_BYTES. An empty list is valid.
  std::vector<Tp2Patch> parse_patch_list() {
    std::vector<Tp2Patch> patches;
    std::vector<PendingNumber> pending;
    // Indices of the byte patches whose numbers are still texts.
    std::vector<std::pair<size_t, std::array<std::string_view, 2>>> byte_patches;
    for (;;) {
      Token keyword = peek_token();
      switch (keyword) {
        case Token::kSay:
        case Token::kReplace: {
          take();
          std::string text(expect_string());
          Lse value = parse_lse();
          if (keyword == Token::kSay) {
            patches.emplace_back(Tp2Patch::Say{std::move(text), std::move(value)});
          } else {
            patches.emplace_back(Tp2Patch::Replace{std::move(text), std::move(value)});
          }
          continue;
        }
        case Token::kReplaceTextually:
        case Token::kReplaceBcsBlock:
        case Token::kWriteByte:
        case Token::kWriteShort:
        case Token::kWriteLong:
        case Token::kWriteAscii: {
          take();
          // Both operands of these patches stay texts, even when they look like numbers, so a
          // value such as ~%v%~ is accepted here.
          std::string first(expect_string());
          std::string second(expect_string());
          switch (keyword) {
            case Token::kReplaceTextually:
              patches.emplace_back(Tp2Patch::ReplaceTextually{std::move(first), std::move(second)});
              break;
            case Token::kReplaceBcsBlock:
              patches.emplace_back(Tp2Patch::ReplaceBcsBlock{std::move(first), std::move(second)});
              break;
            case Token::kWriteByte:
              patches.emplace_back(Tp2Patch::WriteByte{std::move(first), std::move(second)});
              break;
            case Token::kWriteShort:
              patches.emplace_back(Tp2Patch::WriteShort{std::move(first), std::move(second)});
              break;
            case Token::kWriteLong:
              patches.emplace_back(Tp2Patch::WriteLong{std::move(first), std::move(second)});
              break;
            default:
              patches.emplace_back(Tp2Patch::WriteAscii{std::move(first), std::move(second)});
              break;
          }
          continue;
        }
        case Token::kInsertBytes:
        case Token::kDeleteBytes: {
          take();
          std::string_view offset = expect_string();
          std::string_view count = expect_string();
          if (keyword == Token::kInsertBytes) {
            patches.emplace_back(Tp2Patch::InsertBytes{});
          } else {
            patches.emplace_back(Tp2Patch::DeleteBytes{});
          }
          // An index is recorded because a pointer would dangle when a later patch makes the
          // vector reallocate. The patch keeps its default numbers until the second pass.
          byte_patches.push_back({patches.size() - 1, {offset, count}});
          continue;
        }
        default:
          break;
      }
      // Reached only through the default case, since the other cases continue the loop; it leaves
      // the lookahead at the token that ended the list.
      break;
    }
    // The vector no longer grows, so pointers into it stay valid.
    for (auto& [index, texts] : byte_patches) {
      Tp2Patch& patch = patches[index];
      int32_t* offset;
      int32_t* count;
      if (auto* insert = std::get_if<Tp2Patch::InsertBytes>(&patch.value)) {
        offset = &insert->offset;
        count = &insert->count;
      } else {
        auto& remove = std::get<Tp2Patch::DeleteBytes>(patch.value);
        offset = &remove.offset;
        count = &remove.count;
      }
      // Offset before count, in source order. For "INSERT_BYTES 0x10 4 DELETE_BYTES 0b1 ~-2~" the
      // pending texts are 0x10, 4, 0b1, -2, and convert_pending handles them from -2 back to 0x10.
      pending.push_back({offset, texts[0]});
      pending.push_back({count, texts[1]});
    }
    convert_pending(pending, follows_patch_list);
    return patches;
  }

  // Works in two passes like parse_patch_list: IF_SIZE_IS adds an empty condition now and gets its
  // size once the list has ended. All copy conditions are consumed by then, so follows_action is
  // enough as the check.
  std::vector<CopyCondition> parse_copy_conditions() {
    std::vector<CopyCondition> conditions;
    std::vector<std::pair<size_t, std::string_view>> sizes;
    for (;;) {
      if (at(Token::kIf)) {
        take();
        conditions.emplace_back(CopyCondition::If{std::string(expect_string())});
      } else if (at(Token::kUnless)) {
        take();
        conditions.emplace_back(CopyCondition::Unless{std::string(expect_string())});
      } else if (at(Token::kIfSizeIs)) {
        take();
        // Must come before the condition is added, so that size() is the index it is about to get.
        sizes.emplace_back(conditions.size(), expect_string());
        conditions.emplace_back(CopyCondition::IfSizeIs{});
      } else {
        break;
      }
    }
    std::vector<PendingNumber> pending;
    for (auto& [index, text] : sizes) {
      pending.push_back({&std::get<CopyCondition::IfSizeIs>(conditions[index].value).size, text});
    }
    convert_pending(pending, follows_action);
    return conditions;
  }

  // condition: NOT binds tightest, then OR, then AND; both group from the
  // left.
  ActionCondition parse_condition() {
    ActionCondition left = parse_or_operand_list();
    while (at(Token::kAnd)) {
      take();
      ActionCondition right = parse_or_operand_list();
      // Folding into `left` groups from the left: "x AND y AND z" becomes And(And(x, y), z).
      left = ActionCondition::And{std::move(left), std::move(right)};
    }
    return left;
  }

  // Called for each operand of AND, which makes OR bind tighter: "x AND y OR z" becomes And(x,
  // Or(y, z)).
  ActionCondition parse_or_operand_list() {
    ActionCondition left = parse_unary_condition();
    while (at(Token::kOr)) {
      take();
      ActionCondition right = parse_unary_condition();
      left = ActionCondition::Or{std::move(left), std::move(right)};
    }
    return left;
  }

  ActionCondition parse_unary_condition() {
    // Every NOT and every parenthesis recurses through here and takes a level, on the same counter
    // as ACTION_IF.
    Nesting nesting(*this);
    switch (peek_token()) {
      case Token::kNot:
        take();
        // Takes one unary condition only, so "NOT x OR y" negates just x.
        return ActionCondition::Not{parse_unary_condition()};
      case Token::kLParen: {
        take();
        ActionCondition inner = parse_condition();
        expect(Token::kRParen);
        // Parentheses leave no node of their own: "((x))" gives the same tree as "x".
        return inner;
      }
      case Token::kFileExists:
        take();
        return ActionCondition::FileExists{std::string(expect_string())};
      case Token::kFileExistsInGame:
        take();
        return ActionCondition::FileExistsInGame{std::string(expect_string())};
      case Token::kFileSize: {
        take();
        std::string file(expect_string());
        // Converted at once, unlike the numbers in lists: the text is the last token of the rule,
        // so the report of a bad number points at the number itself.
        int32_t size = integer_or_parse_error(expect_string());
        return ActionCondition::FileSize{std::move(file), size};
      }
      case Token::kFileContains: {
        take();
        std::string file(expect_string());
        return ActionCondition::FileContains{std::move(file), std::string(expect_string())};
      }
      default:
        syntax_error();
    }
  }
};

}  // namespace

std::vector<std::string> split_column_values(std::string_view text) {
  std::vector<std::string> values;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    // Blanks at the end of the text stop here; without this test "a " would give an extra empty
    // value after "a".
    if (i >= n) break;
    size_t start = i;
    while (i < n && text[i] != ' ' && text[i] != '\t') ++i;
    std::string_view value = text.substr(start, i - start);
    // Only a lone "$" means the empty text; "$$" is kept as it is.
    values.emplace_back(value == "$" ? std::string_view() : value);
  }
  return values;
}

Tp2File parse_tp2_input(InputBuffer& input, ParseHooks hooks) {
  return Tp2Parser(input, std::move(hooks)).parse_file();
}

// Parsed without hooks, as a log entry holds no text expression that could be collected or
// translated.
std::vector<LogEntry> parse_log_input(InputBuffer& input) { return Tp2Parser(input).parse_log(); }

Tp2File parse_tp2_text(std::string_view file_name, std::string text, ParseHooks hooks) {
  InputBuffer input = open_input(file_name, std::move(text));
  return parse_tp2_input(input, std::move(hooks));
}

std::vector<LogEntry> parse_log_text(std::string_view file_name, std::string text) {
  InputBuffer input = open_input(file_name, std::move(text));
  return parse_log_input(input);
}

}  // namespace ulvas
