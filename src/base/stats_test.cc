/*
 * Checks the timer tree and its report, partly with real sleeps and partly with nodes built by
 * hand. Timed tests use loose bounds, because a sleep may last longer than asked and the clock
 * counts whole milliseconds. Report tests set the seconds themselves, so the text can be compared
 * exactly.
 */
#include "base/stats.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/failure.h"

namespace ulvas {
namespace {

// The tree belongs to the whole process, so it is emptied before and after each test; otherwise
// nodes of one test would appear in the child counts of the next.
class StatsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_stats(); }
  void TearDown() override { reset_stats(); }

  // A child of the root built by hand, for reports with known values.
  static StatsTimer& add_node(StatsTimer& parent, const std::string& name, double seconds) {
    auto node = std::make_unique<StatsTimer>();
    node->name = name;
    node->seconds = seconds;
    // Taken before the move below empties the pointer; the timer stays where it is on the heap, so
    // the reference remains good.
    StatsTimer& ref = *node;
    // Appends, whereas entering a step inserts at the front, so nodes built by hand stand in the
    // order of the calls.
    parent.children.push_back(std::move(node));
    return ref;
  }
};

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST_F(StatsTest, TimeReturnsTheResultAndRecordsTheStep) {
  int value = time_step("step", [] {
    sleep_ms(20);
    return 42;
  });
  EXPECT_EQ(value, 42);
  ASSERT_EQ(stats_root().children.size(), 1u);
  EXPECT_EQ(stats_root().children[0]->name, "step");
  EXPECT_GE(stats_root().children[0]->seconds, 0.015);
}

TEST_F(StatsTest, SameLabelUnderSameParentAccumulates) {
  for (int i = 0; i < 3; ++i) time_step("repeated", [] { sleep_ms(10); });
  ASSERT_EQ(stats_root().children.size(), 1u);
  EXPECT_GE(stats_root().children[0]->seconds, 0.025);
  EXPECT_TRUE(stats_root().children[0]->children.empty());
}

TEST_F(StatsTest, NestingFollowsTheTimedSteps) {
  time_step("process .D files", [] { time_step("loading files", [] {}); });
  time_step("loading files", [] {});
  StatsTimer& root = stats_root();
  ASSERT_EQ(root.children.size(), 2u);
  // Newest first: the top-level "loading files" was created last.
  EXPECT_EQ(root.children[0]->name, "loading files");
  EXPECT_TRUE(root.children[0]->children.empty());
  EXPECT_EQ(root.children[1]->name, "process .D files");
  ASSERT_EQ(root.children[1]->children.size(), 1u);
  EXPECT_EQ(root.children[1]->children[0]->name, "loading files");
}

TEST_F(StatsTest, RepeatTimeRunsUntilTheMinimumAndRecordsTheAverage) {
  int runs = 0;
  int last = repeat_time(0.05, "repeat", [&] {
    sleep_ms(10);
    return ++runs;
  });
  // Five sleeps of 10 ms fill the 50 ms; the bound of 4 leaves room for sleeps that last longer.
  EXPECT_GE(runs, 4);
  EXPECT_EQ(last, runs);
  double seconds = stats_root().children[0]->seconds;
  // The average of one run, not the total.
  EXPECT_GE(seconds, 0.008);
  // The total would be at least 0.05, so this bound tells the average from the total.
  EXPECT_LT(seconds, 0.045);
}

TEST_F(StatsTest, FailedStepRestoresThePath) {
  EXPECT_THROW(time_step("failing", [] { fail("boom"); }), Failure);
  // Had the path not been restored, this step would become a child of "failing" instead of its
  // sibling.
  time_step("after", [] {});
  StatsTimer& root = stats_root();
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0]->name, "after");
  EXPECT_EQ(root.children[1]->name, "failing");
  EXPECT_TRUE(root.children[1]->children.empty());
  EXPECT_EQ(root.children[1]->seconds, 0.0);
}

TEST_F(StatsTest, ReportFormatSortingAndTotal) {
  StatsTimer& root = stats_root();
  root.seconds = 99.0;  // replaced by the sum of the first level
  StatsTimer& loading = add_node(root, "loading files", 0.35);
  StatsTimer& process = add_node(root, "process .D files", 0.9);
  add_node(process, "resolve strings", 0.5);
  add_node(process, "emit D", 0.75);
  (void)loading;
  std::string expected =
      "\n\t\tUlvas Timings\n"
      "TOTAL                                    1.250 s\n"
      "  process .D files                       0.900 s\n"
      "    emit D                               0.750 s\n"
      "    resolve strings                      0.500 s\n"
      "  loading files                          0.350 s\n";
  EXPECT_EQ(stats_report("\n\t\tUlvas Timings\n"), expected);
  // 0.35 + 0.9; adding the nested steps as well would give 2.5.
  EXPECT_DOUBLE_EQ(root.seconds, 1.25);
  // The sorted order is kept in the tree.
  EXPECT_EQ(root.children[0]->name, "process .D files");
}

TEST_F(StatsTest, EqualTimesKeepNewestFirstOrder) {
  time_step("a", [] {});
  time_step("b", [] {});
  time_step("c", [] {});
  // Measured times could differ slightly and reorder the nodes, so they are made equal before the
  // report sorts them.
  for (auto& child : stats_root().children) child->seconds = 0.0;
  EXPECT_EQ(stats_report(""),
            "TOTAL                                    0.000 s\n"
            "  c                                      0.000 s\n"
            "  b                                      0.000 s\n"
            "  a                                      0.000 s\n");
}

TEST_F(StatsTest, LongLabelsAreWrittenWhole) {
  StatsTimer& root = stats_root();
  std::string exact(28, 'x');  // 30 characters with its indent
  // After the name: ten spaces, then the seconds right-aligned in six.
  std::string longer(40, 'y');
  add_node(root, exact, 2.0);
  // With its indent this name takes 42 characters, 12 more than the name field, so its seconds
  // move 12 columns to the right.
  add_node(root, longer, 1.0);
  EXPECT_EQ(stats_report("H\n"),
            "H\n"
            "TOTAL                                    3.000 s\n"
            "  " + exact + "           2.000 s\n"
            "  " + longer + "           1.000 s\n");
}

}  // namespace
}  // namespace ulvas
