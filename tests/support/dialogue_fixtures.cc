/*
 * Builds three sample dialogues that refer to each other, together with the string entries they
 * use. Each text goes into a male and a female list at the same position, and the reference
 * returned for it is placed in states, replies and journal entries. Once the dialogues are
 * complete, a last loop turns each into DLG bytes. The references are right only if the caller
 * puts the returned strings into both tables from first_string on.
 */
#include "support/dialogue_fixtures.h"

#include <optional>
#include <utility>

namespace ulvas::testing {

namespace {

StringEntry entry(std::string text, std::string sound = "") {
  StringEntry e;
  // The flags are 1 for text alone and 3 with a sound. They are set before the sound is moved out,
  // because its contents cannot be relied on afterwards.
  e.flags = sound.empty() ? 1 : 3;
  e.sound = std::move(sound);
  e.text = std::move(text);
  return e;
}

Transition to(std::string dialogue, int32_t state) {
  Transition t;
  t.target = Absolute{std::move(dialogue), state};
  return t;
}

Transition exit_transition() { return Transition{}; }

}  // namespace

DialogueFixtures sample_dialogues(int32_t first_string) {
  DialogueFixtures f;
  // Each text with its female variant (equal unless noted).
  auto add = [&](StringEntry male, std::optional<StringEntry> female = std::nullopt) {
    // Both lists grow by one on each call, so one reference fits both tables; a text without a
    // female variant is stored twice.
    f.male_strings.push_back(male);
    f.female_strings.push_back(female ? *female : male);
    // The entry is already in the list, hence the minus one: with first_string 1 the first text
    // gets 1 and the second 2.
    return Lse{StringRef{first_string + static_cast<int32_t>(f.male_strings.size()) - 1}};
  };
  // The order of these calls fixes the references. The journal text is the sixth, so it gets
  // first_string + 5, and a text inserted earlier would shift it.
  Lse halt = add(entry("Halt! Who goes there?", "GUARD01"));
  Lse friend_reply = add(entry("A friend of the merchant."),
                         entry("A friend of the merchant, and his sister."));
  Lse leave_reply = add(entry("Nobody. I am leaving."));
  Lse again = add(entry("You again? Move along."));
  Lse pass = add(entry("Then pass, and mind the gate."), entry("Then pass, lady, and mind the gate."));
  Lse journal = add(entry("The gate guard let me through to see the merchant."));
  Lse night = add(entry("The gate is closed at night.", "GUARD02"));
  Lse welcome = add(entry("Welcome, welcome! Wares from every port."),
                    entry("Welcome, my lady! Wares from every port."));
  Lse buy_reply = add(entry("Show me what you have."));
  Lse guard_reply = add(entry("The guard sent me."));
  Lse hermit = add(entry("..."));
  Lse ask_reply = add(entry("Are you well?"));

  {
    // ULVGUARD: state 3's trigger comes first in the game's order (weight
    // 0), state 1's after it (weight 1), although state 1 comes first.
    Dialogue d{"ULVGUARD", {}, 0};
    // Targets are given by name and state number, so this may point to a dialogue that is built
    // further down.
    Transition to_merchant = to("ULVMERCH", 0);
    to_merchant.reply = friend_reply;
    to_merchant.action = "SetGlobal(\"UlvMetGuard\",\"GLOBAL\",1) \r\n  ActionOverride(Player1,Wait(1))  ";
    to_merchant.journal = journal;
    to_merchant.flags = 0x100;  // an extra flag bit kept as it is
    Transition leave = exit_transition();
    leave.reply = leave_reply;
    leave.trigger = "!Global(\"UlvMetGuard\",\"GLOBAL\",1)\t CheckStatGT(LastTalkedToBy,10,CHR)   ";
    d.states.push_back(new_state(halt, "0", {to_merchant, leave}));

    DialogueState second = new_state(again, "1", {exit_transition()});
    second.trigger = "Global(\"UlvMetGuard\",\"GLOBAL\",1) \n";
    // The weight of 5 is higher than the fourth state's 1, which puts this trigger after that one.
    second.weight = 5;
    d.states.push_back(second);

    Transition to_pass = to("ULVGUARD", 0);
    to_pass.trigger = "True()";
    d.states.push_back(new_state(pass, "2", {to_pass, to("ULVHERMT", 0)}));

    DialogueState fourth = new_state(night, "3", {exit_transition()});
    fourth.trigger = "TimeOfDay(NIGHT)  ";
    fourth.weight = 1;
    d.states.push_back(fourth);
    f.dialogues.push_back({std::move(d), {}});
  }
  {
    // ULVMERCH: non-zero flags (a non-pausing dialogue).
    Dialogue d{"ULVMERCH", {}, 1};
    Transition buy = exit_transition();
    buy.reply = buy_reply;
    buy.action = "StartStore(\"ulvstore\",LastTalkedToBy())";
    Transition back = to("ULVGUARD", 2);
    back.reply = guard_reply;
    back.trigger = "Global(\"UlvMetGuard\",\"GLOBAL\",1)";
    DialogueState first = new_state(welcome, "0", {buy, back});
    first.trigger = "NumTimesTalkedTo(0)";
    first.weight = 0;
    d.states.push_back(first);
    f.dialogues.push_back({std::move(d), {}});
  }
  {
    // ULVHERMT: a state with no trigger and a bare continuation to another
    // speaker, and an unconditional exit.
    Dialogue d{"ULVHERMT", {}, 0};
    Transition ask = to("ULVMERCH", 0);
    ask.reply = ask_reply;
    d.states.push_back(new_state(hermit, "0", {ask, exit_transition()}));
    f.dialogues.push_back({std::move(d), {}});
  }
  for (DialogueFixture& fixture : f.dialogues) {
    // Marshalling works on a copy, so the fixture keeps the dialogue as built whatever the call
    // does to its argument.
    Dialogue copy = fixture.dialogue;
    fixture.bytes = marshal_dialogue(copy);
  }
  return f;
}

}  // namespace ulvas::testing
