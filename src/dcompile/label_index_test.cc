/*
 * Checks label lookup through growth, relabelling and clearing, comparing the match count and the
 * lowest state number each time. The index holds no labels, so each test keeps its own vector of
 * states in step with it: a state is appended before it is added, and removed before its label
 * changes.
 */
#include "dcompile/label_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ulvas {
namespace {

std::vector<DialogueState> states_labelled(const std::vector<std::string>& labels) {
  std::vector<DialogueState> states;
  for (const std::string& label : labels) states.push_back(new_state(StringRef{0}, label, {}));
  return states;
}

void expect_matches(const LabelIndex& index, const std::vector<DialogueState>& states,
                    const std::string& label, int32_t first, size_t count) {
  const LabelIndex::Matches matches = index.find(states, label);
  // Both checks are non-fatal and print the label, so one failed lookup does not hide the later
  // ones.
  EXPECT_EQ(matches.count, count) << label;
  EXPECT_EQ(matches.first, first) << label;
}

TEST(LabelIndex, FindsEachLabelWithItsRepeats) {
  auto states = states_labelled({"a", "b", "a", "0", ""});
  LabelIndex index;
  EXPECT_FALSE(index.built());
  index.build(states);
  EXPECT_TRUE(index.built());
  expect_matches(index, states, "a", 0, 2);
  expect_matches(index, states, "b", 1, 1);
  expect_matches(index, states, "0", 3, 1);
  expect_matches(index, states, "", 4, 1);
  expect_matches(index, states, "c", -1, 0);
  expect_matches(index, states, "A", -1, 0);  // labels are compared as written
}

TEST(LabelIndex, FollowsAppendedAndRelabelledStates) {
  auto states = states_labelled({"a", "b"});
  LabelIndex index;
  index.build(states);
  // Enough states to grow the table several times over.
  for (int i = 0; i < 1000; ++i) {
    states.push_back(new_state(StringRef{0}, "s" + std::to_string(i), {}));
    index.add(states, static_cast<int32_t>(states.size() - 1));
  }
  states.push_back(new_state(StringRef{0}, "a", {}));
  index.add(states, static_cast<int32_t>(states.size() - 1));
  expect_matches(index, states, "a", 0, 2);
  // Two states came first, so s999 is state 2 + 999 = 1001 and the appended "a" is state 1002.
  expect_matches(index, states, "s999", 1001, 1);

  // State 0 takes the label "b": "a" keeps only the appended state.
  index.remove(states, 0);
  states[0].label = "b";
  index.add(states, 0);
  expect_matches(index, states, "a", 1002, 1);
  expect_matches(index, states, "b", 0, 2);
  // Looks everything up again after the removal, since the slot state 0 left may lie on another
  // label's probe path.
  for (int i = 0; i < 1000; ++i) {
    expect_matches(index, states, "s" + std::to_string(i), i + 2, 1);
  }

  index.clear();
  EXPECT_FALSE(index.built());
  expect_matches(index, states, "b", -1, 0);
}

}  // namespace
}  // namespace ulvas
