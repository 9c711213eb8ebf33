#include "script/dparser.h"

#include <cctype>
#include <utility>

#include "base/case.h"
#include "base/format.h"

namespace ulvas {
namespace {

std::string upper(std::string_view name) { return latin1_upper(name); }

class DParser : public ParserCore {
 public:
  using ParserCore::ParserCore;

  std::vector<DAction> parse_file() {
    std::vector<DAction> actions;
    while (!at(Token::kEof)) actions.push_back(parse_action());
    std::vector<DAction>& collected = collected_;
    actions.reserve(actions.size() + collected.size());
    for (auto it = collected.rbegin(); it != collected.rend(); ++it) {
      actions.push_back(std::move(*it));
    }
    collected.clear();
    return actions;
  }

  std::vector<TraEntry> parse_tra() {
    std::vector<TraEntry> entries;
    while (at(Token::kTransRef)) {
      Lexeme ref = take();
      expect(Token::kEquals);
      if (ref.text.empty()) {
        entries.emplace_back(ref.number, parse_lse());
      } else {
        entries.push_back(TraEntry::named(std::string(ref.text), parse_lse()));
      }
    }
    expect(Token::kEof);
    return entries;
  }

 private:
  std::vector<Transition> scratch_transitions_;
  // The dialogue that GOTO, CHAIN2 speaker switches and several-text SAY
  // states refer to (upper case); set and cleared by the D headers.
  std::optional<std::string> current_dialogue_;
  // APPEND actions of APPENDI blocks and CHAIN2 actions, in the order found.
  std::vector<DAction> collected_;

  void set_current(const std::string& name) { current_dialogue_ = name; }
  void clear_current() { current_dialogue_.reset(); }

  const std::string& require_current() {
    if (!current_dialogue_) parse_error("No current unit (use BEGIN)");
    return *current_dialogue_;
  }

  DAction parse_action() {
    Token keyword = peek_token();
    switch (keyword) {
      case Token::kBegin: {
        take();
        std::string name = upper(expect_string());
        int32_t flags = 0;
        // A D-only keyword here is the flags text (and no integer), unless
        // it begins the next action.
        if (at(Token::kString) || (at_name() && !d_action_follows())) {
          flags = integer_or_parse_error(take().text);
        }
        set_current(name);
        Dialogue dialogue;
        dialogue.name = std::move(name);
        dialogue.flags = flags;
        dialogue.states = parse_state_list();
        return DAction::Begin{std::move(dialogue)};
      }
      case Token::kAppend:
      case Token::kReplace: {
        take();
        bool if_file_exists = keyword == Token::kAppend && accept_flag_before_name();
        std::string name = upper(expect_string());
        set_current(name);
        std::vector<DialogueState> states = parse_state_list();
        expect(Token::kEnd);
        clear_current();
        if (keyword == Token::kAppend) {
          DAction::Append append{std::move(name), std::move(states)};
          append.if_file_exists = if_file_exists;
          return append;
        }
        return DAction::Replace{std::move(name), std::move(states)};
      }
      case Token::kExtendTop:
      case Token::kExtendBottom: {
        take();
        bool if_file_exists = accept_flag_before_name();
        std::string name = upper(expect_string());
        std::vector<std::string> labels = parse_name_list();
        int32_t position = at(Token::kStringRef) ? take().number : 0;
        set_current(name);
        std::vector<Transition> transitions;
        parse_transition_list(transitions);
        expect(Token::kEnd);
        clear_current();
        if (keyword == Token::kExtendTop) {
          DAction::ExtendTop extend{std::move(name), std::move(labels), position,
                                    std::move(transitions)};
          extend.if_file_exists = if_file_exists;
          return extend;
        }
        DAction::ExtendBottom extend{std::move(name), std::move(labels), position,
                                     std::move(transitions)};
        extend.if_file_exists = if_file_exists;
        return extend;
      }
      case Token::kReplaceSay: {
        take();
        std::string name = upper(expect_string());
        std::string label(expect_string());
        return DAction::ReplaceSay{std::move(name), std::move(label), parse_lse()};
      }
      case Token::kReplaceStateTrigger:
      case Token::kAddTransTrigger:
      case Token::kAddStateTrigger: {
        take();
        std::string name = upper(expect_string());
        std::vector<std::string> labels;
        labels.emplace_back(expect_string());
        std::string trigger(expect_string());
        for (std::string& label : parse_name_list()) labels.push_back(std::move(label));
        set_current(name);
        clear_current();
        std::optional<std::vector<int32_t>> transitions;
        std::optional<std::string> unless;
        parse_trigger_action_options(keyword == Token::kAddTransTrigger, transitions, unless);
        switch (keyword) {
          case Token::kReplaceStateTrigger: {
            DAction::ReplaceStateTrigger action{std::move(name), std::move(labels),
                                                std::move(trigger)};
            action.unless = std::move(unless);
            return action;
          }
          case Token::kAddTransTrigger: {
            DAction::AddTransTrigger action{std::move(name), std::move(labels),
                                            std::move(trigger)};
            action.transitions = std::move(transitions);
            action.unless = std::move(unless);
            return action;
          }
          default: {
            DAction::AddStateTrigger action{std::move(name), std::move(labels),
                                            std::move(trigger)};
            action.unless = std::move(unless);
            return action;
          }
        }
      }
      case Token::kSetWeight: {
        take();
        std::string name = upper(expect_string());
        std::string label(expect_string());
        return DAction::SetWeight{std::move(name), std::move(label), expect_string_ref()};
      }
      case Token::kChain3:
        take();
        return parse_chain3();
      case Token::kInterject: {
        take();
        DAction::Interject interject;
        interject.if_file_exists = accept_flag_before_names(Token::kIfFileExists, 3);
        parse_interjection_head(interject, false);
        parse_chain_epilogue(interject.texts, interject.dialogue, interject.exit_dialogue,
                             interject.exit_label, interject.epilogue);
        return interject;
      }
      case Token::kInterjectCopyTrans: {
        take();
        DAction::InterjectCopyTrans interject;
        parse_copy_trans_interjection(interject, nullptr);
        return interject;
      }
      case Token::kInterjectCopyTrans3: {
        take();
        DAction::InterjectCopyTrans3 interject;
        parse_copy_trans_interjection(interject, &interject.blocks);
        return interject;
      }
      case Token::kAppendEarly:
        take();
        return parse_append_early();
      case Token::kAddTransAction:
        take();
        return parse_add_trans_action();
      case Token::kAlterTrans:
        take();
        return parse_alter_trans();
      case Token::kReplaceTransAction:
      case Token::kReplaceTransTrigger:
        take();
        return parse_replace_trans(keyword == Token::kReplaceTransAction);
      case Token::kReplaceActionTextRegexp:
      case Token::kReplaceTriggerTextRegexp: {
        take();
        std::string pattern(expect_string());
        std::string regexp(expect_string());
        std::string replacement(expect_string());
        if (keyword == Token::kReplaceActionTextRegexp) {
          return DAction::ReplaceActionTextRegexp{std::move(pattern), std::move(regexp),
                                                  std::move(replacement)};
        }
        return DAction::ReplaceTriggerTextRegexp{std::move(pattern), std::move(regexp),
                                                 std::move(replacement)};
      }
      case Token::kReplaceTriggerText:
      case Token::kReplaceActionText: {
        take();
        std::string name = upper(expect_string());
        std::string regexp(expect_string());
        std::string replacement(expect_string());
        if (keyword == Token::kReplaceTriggerText) {
          return DAction::ReplaceTriggerText{std::move(name), std::move(regexp),
                                             std::move(replacement)};
        }
        return DAction::ReplaceActionText{std::move(name), std::move(regexp),
                                          std::move(replacement)};
      }
      case Token::kString:
        report_if_unsupported(peek().text);
        syntax_error();
      default:
        syntax_error();
    }
  }

  // chain_text_list: (IF STRING THEN)? lse, joined by "=".
  void parse_chain_text_list(const std::string& speaker, std::vector<ChainText>& texts) {
    for (;;) {
      ChainText text;
      text.speaker = speaker;
      if (at(Token::kIf)) {
        take();
        text.condition = std::string(expect_string());
        accept(Token::kThen);  // may be left out
      }
      text.text = parse_lse();
      if (accept(Token::kDo)) text.action = std::string(expect_string());
      texts.push_back(std::move(text));
      if (!at(Token::kEquals)) return;
      take();
    }
  }

  // chain_more: groups of "==" STRING chain_text_list.
  // dialogue label variable, the chain texts and END: what INTERJECT and
  // INTERJECT_COPY_TRANS share.
  // `end` also reads the END that closes INTERJECT_COPY_TRANS; INTERJECT
  // reads its epilogue itself.
  template <typename Interjection>
  void parse_interjection_head(Interjection& interject, bool end = true,
                               std::vector<size_t>* blocks = nullptr) {
    interject.dialogue = upper(expect_string());
    interject.label = std::string(expect_string());
    interject.variable = std::string(expect_string());
    set_current(interject.dialogue);
    parse_chain_more(interject.texts, blocks);
    if (end) expect(Token::kEnd);
  }

  // chain_more: groups of "==" [IF_FILE_EXISTS] STRING chain_text_list;
  // `blocks` receives the index of each group's first text.
  void parse_chain_more(std::vector<ChainText>& texts, std::vector<size_t>* blocks = nullptr) {
    while (at(Token::kEqualsEquals)) {
      take();
      bool may_be_missing = accept_speaker_flag();
      const int line = position().line;
      std::string speaker = upper(expect_string());
      if (blocks) blocks->push_back(texts.size());
      size_t first = texts.size();
      parse_chain_text_list(speaker, texts);
      for (size_t i = first; i < texts.size(); ++i) {
        texts[i].speaker_may_be_missing = may_be_missing;
      }
      // "== BRANCH ~trigger~ BEGIN ... END" is a construct of its own.
      if (speaker == "BRANCH" && at(Token::kBegin)) {
        report_unsupported("BRANCH", line);
      }
    }
  }

  std::vector<DialogueState> parse_state_list() {
    std::vector<DialogueState> states;
    for (;;) {
      switch (peek_token()) {
        case Token::kIf:
          parse_state(states);
          continue;
        case Token::kAppendi:
          parse_appendi();
          continue;
        case Token::kChain2:
          parse_chain2();
          continue;
        default:
          return states;
      }
    }
  }

  void parse_state(std::vector<DialogueState>& states) {
    take();  // IF
    std::optional<int32_t> weight;
    if (at(Token::kWeight)) {
      take();
      weight = expect_string_ref();
    }
    std::string_view trigger = expect_string();
    if (at(Token::kThen)) take();
    if (at(Token::kBegin)) take();
    std::string_view label = expect_string();
    expect(Token::kSay);
    // One text, the usual case: the state is built in place. Transitions
    // hold no state items, so `states` does not change meanwhile.
    DialogueState& s = states.emplace_back();
    parse_lse_into(s.say);
    if (!at(Token::kEquals)) {
      s.trigger = trigger;
      s.weight = weight;
      s.label = std::string(label);
      parse_transition_list(s.transitions);
      expect(Token::kEnd);
      return;
    }
    std::vector<Lse> says;
    says.push_back(std::move(s.say));
    states.pop_back();
    while (at(Token::kEquals)) {
      take();
      says.push_back(parse_lse());
    }
    std::vector<Transition> transitions;
    parse_transition_list(transitions);
    expect(Token::kEnd);

    // Several texts: a chain of states with generated labels, each leading
    // to the next; the first keeps the trigger and weight, the last the
    // written transitions.
    const std::string& dialogue = require_current();
    std::vector<std::string> labels;
    labels.reserve(says.size() - 1);
    for (size_t i = 1; i < says.size(); ++i) labels.push_back(chain_labels().next());
    DialogueState first =
        new_state_with_continuation(std::move(says[0]), std::string(label), dialogue, labels[0]);
    first.trigger = trigger;
    first.weight = weight;
    states.push_back(std::move(first));
    for (size_t i = 1; i + 1 < says.size(); ++i) {
      states.push_back(
          new_state_with_continuation(std::move(says[i]), labels[i - 1], dialogue, labels[i]));
    }
    states.push_back(new_state(std::move(says.back()), labels.back(), std::move(transitions)));
  }

  void parse_appendi() {
    // APPENDI blocks nest by recursion: bounded like the other nesting rules.
    Nesting nesting(*this);
    take();
    std::string name = upper(expect_string());
    std::optional<std::string> saved = current_dialogue_;
    set_current(name);
    std::vector<DialogueState> states = parse_state_list();
    expect(Token::kEnd);
    collected_.push_back(DAction::Append{std::move(name), std::move(states)});
    current_dialogue_ = std::move(saved);
  }

  void parse_chain2() {
    take();
    DAction::Chain2 chain;
    chain.dialogue = upper(expect_string());
    chain.entry_label = std::string(expect_string());
    std::vector<Lse> texts;
    std::vector<bool> switch_after;  // the text is followed by "=="
    for (;;) {
      texts.push_back(parse_lse());
      if (at(Token::kEquals)) {
        take();
        switch_after.push_back(false);
      } else if (at(Token::kEqualsEquals)) {
        take();
        switch_after.push_back(true);
      } else {
        switch_after.push_back(false);
        break;
      }
    }
    expect(Token::kEnd);
    chain.exit_dialogue = upper(expect_string());
    chain.exit_label = std::string(expect_string());
    // The speaker alternates between the CHAIN2 dialogue and the current
    // dialogue at every "==".
    bool chain_speaks = true;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string& speaker = chain_speaks ? chain.dialogue : require_current();
      chain.texts.push_back(Chain2Text{speaker, std::move(texts[i])});
      if (switch_after[i]) chain_speaks = !chain_speaks;
    }
    collected_.push_back(std::move(chain));
  }

  // Transitions are gathered in a reused scratch list and then moved into
  // a list of exactly their number: one allocation per list, no spare room.
  void parse_transition_list(std::vector<Transition>& transitions) {
    // A chain's epilogue list holds transitions whose features hold no
    // lists, so the scratch list is never in use twice at once.
    std::vector<Transition>& scratch = scratch_transitions_;
    scratch.clear();
    for (;;) {
      if (at(Token::kIf)) {
        parse_if_transition(scratch.emplace_back());
      } else if (at(Token::kCopyTrans) || at(Token::kCopyTransLate)) {
        bool late = take().token == Token::kCopyTransLate;
        if (!late) accept_copy_trans_safe();
        Transition& t = scratch.emplace_back();
        std::string dialogue = upper(expect_string());
        CopyTrans copy{std::move(dialogue), std::string(expect_string())};
        copy.late = late;
        t.target = std::move(copy);
      } else if (at(Token::kPlus) || at(Token::kPlusPlus) || at(Token::kStar)) {
        parse_short_transition(scratch.emplace_back());
      } else {
        break;
      }
    }
    transitions.reserve(transitions.size() + scratch.size());
    for (Transition& t : scratch) transitions.push_back(std::move(t));
    scratch.clear();
  }

  // Fills a new transition in place.
  void parse_if_transition(Transition& t) {
    take();  // IF
    std::string_view trigger = expect_string();
    if (!trigger.empty()) t.trigger = trigger;
    if (at(Token::kThen)) take();
    parse_transition_rest(t);
  }

  // The short forms: "+ [~t~] + reply", "++ reply" and "* [~t~]", each
  // followed by features and a target like IF ~t~ THEN [REPLY reply].
  void parse_short_transition(Transition& t) {
    Token kind = take().token;
    if (kind != Token::kPlusPlus && at_short_trigger(kind)) {
      std::string_view trigger = take().text;
      if (!trigger.empty()) t.trigger = trigger;
    }
    if (kind == Token::kPlus) expect(Token::kPlus);
    if (kind != Token::kStar) parse_lse_into(t.reply.emplace());
    parse_transition_rest(t);
  }

  // The features (a later one of a kind overrides an earlier one) and the
  // target of a transition.
  void parse_transition_rest(Transition& t) {
    for (;;) {
      switch (peek_token()) {
        case Token::kReply:
          take();
          parse_lse_into(t.reply.emplace());
          continue;
        case Token::kDo:
          take();
          t.action = expect_string();
          continue;
        case Token::kJournal:
          take();
          parse_lse_into(t.journal.emplace());
          continue;
        case Token::kSolvedJournal:
        case Token::kUnsolvedJournal: {
          bool solved = take().token == Token::kSolvedJournal;
          parse_lse_into(t.journal.emplace());
          t.flags = with_journal_kind(t.flags, solved);
          continue;
        }
        case Token::kFlags:
          take();
          t.flags = integer_or_parse_error(expect_string());
          continue;
        default:
          break;
      }
      break;
    }
    switch (peek_token()) {
      case Token::kGoto:
      case Token::kPlus: {
        take();
        std::string label(expect_string());
        t.target = Symbolic{require_current(), std::move(label)};
        break;
      }
      case Token::kExtern: {
        take();
        std::string dialogue = upper(expect_string());
        t.target = Symbolic{std::move(dialogue), std::string(expect_string())};
        break;
      }
      case Token::kExit:
        take();
        t.target = Exit{};
        break;
      default:
        syntax_error();
    }
  }

  // ---- The newer D forms -------------------------------------------------

  bool accept(Token token) {
    if (!at(token)) return false;
    take();
    return true;
  }

  // The D-only keywords are also words of the older D language, which may
  // name a dialogue, a state or a variable. Where a newer form puts one of
  // them before names, it is taken as that keyword only when enough names
  // follow for the newer form; otherwise it is the name itself. (A D file
  // of the older language reads all of them as names, see
  // read_d_only_words_by_file.)

  // Whether the lookahead, a D-only keyword, begins an action here: it is
  // followed by what that action needs next. Otherwise it is a name.
  bool d_action_follows() {
    switch (peek_token()) {
      case Token::kAddTransAction:
      case Token::kAlterTrans:
      case Token::kReplaceTransAction:
      case Token::kReplaceTransTrigger:
        return is_name_token(token_after(1)) && token_after(2) == Token::kBegin;
      case Token::kReplaceActionTextRegexp:
      case Token::kReplaceTriggerTextRegexp:
        return names_after(3) == 3;
      case Token::kInterjectCopyTrans3: {
        // [SAFE] [IF_FILE_EXISTS] dlg label variable, then == or END.
        int names = names_after(5);
        Token after = token_after(names + 1);
        return names >= 3 && (after == Token::kEqualsEquals || after == Token::kEnd);
      }
      case Token::kAppendEarly: {
        // [IF_FILE_EXISTS] dlg, then its states or END.
        int names = names_after(2);
        Token after = token_after(names + 1);
        return names >= 1 && (after == Token::kIf || after == Token::kAppendi ||
                              after == Token::kChain2 || after == Token::kEnd);
      }
      default:
        return false;
    }
  }

  // `keyword` followed by at least `names` names.
  bool accept_flag_before_names(Token keyword, int names) {
    if (!at(keyword) || names_after(names) < names) return false;
    take();
    return true;
  }

  // IF_FILE_EXISTS before the dialogue of APPEND, APPEND_EARLY and EXTEND.
  bool accept_flag_before_name() { return accept_flag_before_names(Token::kIfFileExists, 1); }

  // CHAIN's IF_FILE_EXISTS: the dialogue and the label follow, then the
  // first text (or its condition); a dialogue IF_FILE_EXISTS is followed by
  // the label and then the text's end.
  bool accept_chain_flag() {
    if (!at(Token::kIfFileExists) || names_after(2) < 2) return false;
    Token after = token_after(3);
    if (after != Token::kIf && after != Token::kStringRef && after != Token::kTransRef &&
        !is_name_token(after)) {
      return false;
    }
    take();
    return true;
  }

  // "== IF_FILE_EXISTS dlg" then a text or its condition; a speaker named
  // IF_FILE_EXISTS is followed by its text.
  bool accept_speaker_flag() {
    if (!at(Token::kIfFileExists) || !is_name_token(token_after(1))) return false;
    Token after = token_after(2);
    if (after != Token::kIf && after != Token::kStringRef && after != Token::kTransRef &&
        !is_name_token(after)) {
      return false;
    }
    take();
    return true;
  }

  // COPY_TRANS's SAFE: the dialogue and the label follow, and then no
  // further plain word (which would make SAFE the dialogue and the second
  // word the start of what follows).
  bool accept_copy_trans_safe() {
    if (!at(Token::kSafe) || names_after(2) < 2 || token_after(3) == Token::kString) return false;
    take();
    return true;
  }

  // A name list (labels after a dialogue): plain words and the D-only
  // keywords, up to one that begins an action or a transition.
  std::vector<std::string> parse_name_list() {
    std::vector<std::string> names;
    while (at(Token::kString) || (at_name() && !d_action_follows() && !copy_trans_late_follows())) {
      names.emplace_back(take().text);
    }
    return names;
  }

  // COPY_TRANS_LATE followed by its dialogue and label.
  bool copy_trans_late_follows() { return at(Token::kCopyTransLate) && names_after(2) == 2; }

  // After a chain's END: an exit dialogue (and label), or else the
  // epilogue's transition list. COPY_TRANS_LATE begins a transition when
  // two names follow it.
  bool at_exit_dialogue() {
    if (at(Token::kString)) return true;
    return at_name() && !d_action_follows() && !copy_trans_late_follows();
  }

  // The trigger of a short transition: "+ trigger +" takes any name, and
  // "* trigger" any name but a journal keyword that introduces its text.
  bool at_short_trigger(Token kind) {
    if (!at_name()) return false;
    if (kind == Token::kPlus || at(Token::kString)) return true;
    if (!at(Token::kSolvedJournal) && !at(Token::kUnsolvedJournal)) return true;
    Token after = token_after(1);
    return after != Token::kString && after != Token::kStringRef && after != Token::kTransRef &&
           !is_d_only_keyword(after);
  }

  // The constructs of today's mods that are not built yet end the parse
  // with a report that names them, instead of a syntax error.
  void report_if_unsupported(std::string_view word) {
    for (std::string_view name : {"INTERJECT_COPY_TRANS2", "INTERJECT_COPY_TRANS4", "I_C_T2",
                                  "I_C_T4", "BRANCH", "REPLACE_ACTION_TEXT_PROCESS"}) {
      if (word == name) report_unsupported(name, position().line);
    }
  }

  [[noreturn]] void report_unsupported(std::string_view construct, int line) {
    parse_error(format("%s is not supported yet (%s, line %d)", construct, position().file_name,
                       line));
  }

  // CHAIN [IF [WEIGHT #w] ~trigger~ [THEN]] [IF_FILE_EXISTS] dlg label
  // texts [== ...] epilogue.
  DAction parse_chain3() {
    DAction::Chain3 chain;
    if (accept(Token::kIf)) {
      if (accept(Token::kWeight)) chain.entry_weight = expect_string_ref();
      chain.entry_trigger = std::string(expect_string());
      accept(Token::kThen);
    }
    chain.if_file_exists = accept_chain_flag();
    chain.dialogue = upper(expect_string());
    chain.entry_label = std::string(expect_string());
    set_current(chain.dialogue);
    parse_chain_text_list(chain.dialogue, chain.texts);
    parse_chain_more(chain.texts);
    parse_chain_epilogue(chain.texts, chain.dialogue, chain.exit_dialogue, chain.exit_label,
                         chain.epilogue);
    return chain;
  }

  // END dlg label, EXTERN dlg label, EXIT, END transitions, or
  // COPY_TRANS [SAFE] dlg label. A GOTO in the transitions names a state
  // of the last speaker's dialogue, which holds the state they leave.
  void parse_chain_epilogue(const std::vector<ChainText>& texts, const std::string& dialogue,
                            std::string& exit_dialogue, std::string& exit_label,
                            std::optional<std::vector<Transition>>& epilogue) {
    switch (peek_token()) {
      case Token::kEnd:
        take();
        if (at_exit_dialogue()) break;
        set_current(texts.empty() ? dialogue : texts.back().speaker);
        parse_transition_list(epilogue.emplace());
        set_current(dialogue);
        return;
      case Token::kExtern:
        take();
        break;
      case Token::kExit: {
        take();
        Transition exit;
        exit.target = Exit{};
        epilogue.emplace().push_back(std::move(exit));
        return;
      }
      case Token::kCopyTrans: {
        take();
        accept_copy_trans_safe();
        std::string from = upper(expect_string());
        Transition copy;
        copy.target = CopyTrans{std::move(from), std::string(expect_string())};
        epilogue.emplace().push_back(std::move(copy));
        return;
      }
      default:
        syntax_error();
    }
    exit_dialogue = upper(expect_string());
    exit_label = std::string(expect_string());
  }

  // INTERJECT_COPY_TRANS[3] [SAFE] [IF_FILE_EXISTS] dlg label variable
  // == ... END.
  void parse_copy_trans_interjection(DAction::InterjectCopyTrans& interject,
                                     std::vector<size_t>* blocks) {
    interject.safe = accept_flag_before_names(Token::kSafe, 3);
    interject.if_file_exists = accept_flag_before_names(Token::kIfFileExists, 3);
    parse_interjection_head(interject, true, blocks);
    Transition exit;
    exit.target = CopyTrans{interject.dialogue, interject.label};
    interject.exit_transitions.push_back(std::move(exit));
  }

  DAction parse_append_early() {
    DAction::AppendEarly append;
    append.if_file_exists = accept_flag_before_name();
    append.name = upper(expect_string());
    set_current(append.name);
    append.states = parse_state_list();
    expect(Token::kEnd);
    clear_current();
    return append;
  }

  // ADD_TRANS_TRIGGER's DO n ... and UNLESS ~regexp~ (the state-trigger
  // actions take only UNLESS), in either order.
  void parse_trigger_action_options(bool transitions_allowed,
                                    std::optional<std::vector<int32_t>>& transitions,
                                    std::optional<std::string>& unless) {
    for (;;) {
      if (transitions_allowed && !transitions && accept(Token::kDo)) {
        std::vector<int32_t>& numbers = transitions.emplace();
        while (at(Token::kString)) numbers.push_back(integer_or_parse_error(take().text));
      } else if (!unless && accept(Token::kUnless)) {
        unless = std::string(expect_string());
      } else {
        return;
      }
    }
  }

  // BEGIN label ... END.
  std::vector<std::string> parse_state_selection() {
    expect(Token::kBegin);
    std::vector<std::string> states;
    while (at_name() && !at(Token::kEnd)) states.emplace_back(take().text);
    expect(Token::kEnd);
    return states;
  }

  // BEGIN n ... END; empty means every transition.
  std::vector<int32_t> parse_transition_selection() {
    expect(Token::kBegin);
    std::vector<int32_t> numbers;
    while (at(Token::kString)) numbers.push_back(integer_or_parse_error(take().text));
    expect(Token::kEnd);
    return numbers;
  }

  std::optional<std::string> parse_unless() {
    if (!accept(Token::kUnless)) return std::nullopt;
    return std::string(expect_string());
  }

  DAction parse_add_trans_action() {
    DAction::AddTransAction action;
    action.name = upper(expect_string());
    action.states = parse_state_selection();
    action.transitions = parse_transition_selection();
    action.action = std::string(expect_string());
    action.unless = parse_unless();
    return action;
  }

  DAction parse_replace_trans(bool actions) {
    std::string name = upper(expect_string());
    std::vector<std::string> states = parse_state_selection();
    std::vector<int32_t> transitions = parse_transition_selection();
    std::string regexp(expect_string());
    std::string replacement(expect_string());
    std::optional<std::string> unless = parse_unless();
    if (actions) {
      return DAction::ReplaceTransAction{std::move(name), std::move(states),
                                         std::move(transitions), std::move(regexp),
                                         std::move(replacement), std::move(unless)};
    }
    return DAction::ReplaceTransTrigger{std::move(name), std::move(states), std::move(transitions),
                                        std::move(regexp), std::move(replacement),
                                        std::move(unless)};
  }

  DAction parse_alter_trans() {
    DAction::AlterTrans alter;
    alter.name = upper(expect_string());
    alter.states = parse_state_selection();
    alter.transitions = parse_transition_selection();
    expect(Token::kBegin);
    while (!at(Token::kEnd)) alter.changes.push_back(parse_alter_change(alter.name));
    take();
    return alter;
  }

  // One change: a word, bare or quoted, and its value.
  AlterTransChange parse_alter_change(const std::string& dialogue) {
    AlterTransChange change;
    switch (peek_token()) {
      case Token::kReply:
      case Token::kJournal:
      case Token::kFlags:
        change.field = std::string(token_name(take().token));
        break;
      default:
        change.field = upper(expect_string());
    }
    change.text = std::string(expect_string());
    const std::string& field = change.field;
    if (field == "TRIGGER" || field == "ACTION") {
      // The text itself.
    } else if (field == "REPLY" || field == "JOURNAL" || field == "SOLVED_JOURNAL" ||
               field == "UNSOLVED_JOURNAL") {
      if (!change.text.empty()) change.lse = text_expression(change.text);
    } else if (field == "FLAGS") {
      change.flags = integer_or_parse_error(change.text);
    } else if (field == "EPILOGUE") {
      change.target = epilogue_target(dialogue, change.text);
    } else {
      parse_error(format("unknown ALTER_TRANS change [%s]", field));
    }
    return change;
  }

  // A value of REPLY and the journals: @N (or @NAME) a translation, #N a
  // string number, anything else literal text.
  Lse text_expression(const std::string& text) {
    std::string_view rest = std::string_view(text).substr(1);
    if (text[0] == '#') {
      if (auto number = integer_text_value(rest)) return StringRef{*number};
    } else if (text[0] == '@') {
      if (auto number = integer_text_value(rest)) {
        return translate_if_immediate(TransRef{*number});
      }
      if (is_translation_name(rest)) return translate_if_immediate(TransRef{0, std::string(rest)});
    }
    LocalString literal;
    literal.text = literal.female_text = text;
    return literal;
  }

  static bool is_translation_name(std::string_view name) {
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.empty() || !letter(name[0])) return false;
    for (char c : name) {
      if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
  }

  // EPILOGUE's value: GOTO label, EXTERN dlg label or EXIT.
  TransitionTarget epilogue_target(const std::string& dialogue, const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      size_t start = i;
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      if (i > start) words.push_back(text.substr(start, i - start));
    }
    if (words.size() == 1 && words[0] == "EXIT") return Exit{};
    if (words.size() == 2 && words[0] == "GOTO") return Symbolic{dialogue, words[1]};
    if (words.size() == 3 && words[0] == "EXTERN") return Symbolic{upper(words[1]), words[2]};
    parse_error(format("bad ALTER_TRANS EPILOGUE [%s]", text));
  }
};

}  // namespace

std::vector<DAction> parse_d_input(InputBuffer& input, ParseHooks hooks) {
  input.set_mode(LexMode::kD);
  // A file of the older language keeps the meaning it had there: its
  // D-only keywords are plain words throughout.
  DParser parser(input, std::move(hooks));
  parser.read_d_only_words_by_file();
  return parser.parse_file();
}

std::vector<TraEntry> parse_tra_input(InputBuffer& input, ParseHooks hooks) {
  input.set_mode(LexMode::kTra);
  return DParser(input, std::move(hooks)).parse_tra();
}

std::vector<DAction> parse_d_text(std::string_view file_name, std::string text, ParseHooks hooks) {
  InputBuffer input = open_input(file_name, std::move(text));
  return parse_d_input(input, std::move(hooks));
}

std::vector<TraEntry> parse_tra_text(std::string_view file_name, std::string text,
                                     ParseHooks hooks) {
  InputBuffer input = open_input(file_name, std::move(text));
  return parse_tra_input(input, std::move(hooks));
}

}  // namespace ulvas
