#include "script/dparser.h"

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
      int32_t number = take().number;
      expect(Token::kEquals);
      entries.emplace_back(number, parse_lse());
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
        if (at(Token::kString)) flags = integer_or_parse_error(take().text);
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
        std::string name = upper(expect_string());
        set_current(name);
        std::vector<DialogueState> states = parse_state_list();
        expect(Token::kEnd);
        clear_current();
        if (keyword == Token::kAppend) return DAction::Append{std::move(name), std::move(states)};
        return DAction::Replace{std::move(name), std::move(states)};
      }
      case Token::kExtendTop:
      case Token::kExtendBottom: {
        take();
        std::string name = upper(expect_string());
        std::vector<std::string> labels = parse_string_list();
        int32_t position = at(Token::kStringRef) ? take().number : 0;
        set_current(name);
        std::vector<Transition> transitions;
        parse_transition_list(transitions);
        expect(Token::kEnd);
        clear_current();
        if (keyword == Token::kExtendTop) {
          return DAction::ExtendTop{std::move(name), std::move(labels), position,
                                    std::move(transitions)};
        }
        return DAction::ExtendBottom{std::move(name), std::move(labels), position,
                                     std::move(transitions)};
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
        while (at(Token::kString)) labels.emplace_back(take().text);
        set_current(name);
        clear_current();
        switch (keyword) {
          case Token::kReplaceStateTrigger:
            return DAction::ReplaceStateTrigger{std::move(name), std::move(labels),
                                                std::move(trigger)};
          case Token::kAddTransTrigger:
            return DAction::AddTransTrigger{std::move(name), std::move(labels), std::move(trigger)};
          default:
            return DAction::AddStateTrigger{std::move(name), std::move(labels), std::move(trigger)};
        }
      }
      case Token::kSetWeight: {
        take();
        std::string name = upper(expect_string());
        std::string label(expect_string());
        return DAction::SetWeight{std::move(name), std::move(label), expect_string_ref()};
      }
      case Token::kChain3: {
        take();
        DAction::Chain3 chain;
        chain.dialogue = upper(expect_string());
        chain.entry_label = std::string(expect_string());
        set_current(chain.dialogue);
        parse_chain_text_list(chain.dialogue, chain.texts);
        parse_chain_more(chain.texts);
        expect(Token::kEnd);
        chain.exit_dialogue = upper(expect_string());
        chain.exit_label = std::string(expect_string());
        return chain;
      }
      case Token::kInterject: {
        take();
        DAction::Interject interject;
        parse_interjection_head(interject);
        interject.exit_dialogue = upper(expect_string());
        interject.exit_label = std::string(expect_string());
        return interject;
      }
      case Token::kInterjectCopyTrans: {
        take();
        DAction::InterjectCopyTrans interject;
        parse_interjection_head(interject);
        Transition exit;
        exit.target = CopyTrans{interject.dialogue, interject.label};
        interject.exit_transitions.push_back(std::move(exit));
        return interject;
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
        expect(Token::kThen);
      }
      text.text = parse_lse();
      texts.push_back(std::move(text));
      if (!at(Token::kEquals)) return;
      take();
    }
  }

  // chain_more: groups of "==" STRING chain_text_list.
  // dialogue label variable, the chain texts and END: what INTERJECT and
  // INTERJECT_COPY_TRANS share.
  template <typename Interjection>
  void parse_interjection_head(Interjection& interject) {
    interject.dialogue = upper(expect_string());
    interject.label = std::string(expect_string());
    interject.variable = std::string(expect_string());
    set_current(interject.dialogue);
    parse_chain_more(interject.texts);
    expect(Token::kEnd);
  }

  void parse_chain_more(std::vector<ChainText>& texts) {
    while (at(Token::kEqualsEquals)) {
      take();
      std::string speaker = upper(expect_string());
      parse_chain_text_list(speaker, texts);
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
      s.trigger = std::string(trigger);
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
    first.trigger = std::string(trigger);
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
    std::vector<Transition>& scratch = scratch_transitions_;
    scratch.clear();
    for (;;) {
      if (at(Token::kIf)) {
        parse_if_transition(scratch.emplace_back());
      } else if (at(Token::kCopyTrans)) {
        take();
        Transition& t = scratch.emplace_back();
        std::string dialogue = upper(expect_string());
        t.target = CopyTrans{std::move(dialogue), std::string(expect_string())};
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
    if (!trigger.empty()) t.trigger = std::string(trigger);
    if (at(Token::kThen)) take();
    // Features in order; a later one of a kind overrides an earlier one.
    for (;;) {
      switch (peek_token()) {
        case Token::kReply:
          take();
          parse_lse_into(t.reply.emplace());
          continue;
        case Token::kDo:
          take();
          t.action = std::string(expect_string());
          continue;
        case Token::kJournal:
          take();
          parse_lse_into(t.journal.emplace());
          continue;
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
      case Token::kGoto: {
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
};

}  // namespace

std::vector<DAction> parse_d_input(InputBuffer& input, ParseHooks hooks) {
  return DParser(input, std::move(hooks)).parse_file();
}

std::vector<TraEntry> parse_tra_input(InputBuffer& input, ParseHooks hooks) {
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
