/*
 * Keeps one process-wide tree of timers together with the path of steps now running, and turns the
 * tree into a text report. Entering a label finds or creates its node under the current step and
 * pushes it on the path; the caller adds the time to that node, and leaving cuts the path back.
 * Reporting sorts the tree in place and rewrites the root's total.
 */
#include "base/stats.h"

#include <algorithm>

#include "base/failure.h"
#include "base/format.h"

namespace ulvas {
namespace {

struct StatsState {
  StatsTimer root{"TOTAL", 0.0, {}};
  std::vector<StatsTimer*> path{&root};
};

StatsState& state() {
  // Process-level: the timing report of the whole process, fed by every
  // timed step of every layer.
  static StatsState s;
  return s;
}

void sort_tree(StatsTimer& node) {
  std::stable_sort(node.children.begin(), node.children.end(),
                   [](const auto& a, const auto& b) { return a->seconds > b->seconds; });
  for (auto& child : node.children) sort_tree(*child);
}

void print_tree(const StatsTimer& node, int depth, std::string& out) {
  std::string name(static_cast<size_t>(depth) * 2, ' ');
  name += node.name;
  out += format("%-30s          %6.3f s\n", name, node.seconds);
  for (const auto& child : node.children) print_tree(*child, depth + 1, out);
}

}  // namespace

StatsTimer& stats_root() { return state().root; }

namespace stats_detail {

// Returns the step that was current before, which the caller hands back to leave; the new node
// itself is read with top.
StatsTimer* enter(std::string_view label) {
  StatsState& s = state();
  if (s.path.empty()) throw Failure::failure("internal error: empty timer path");
  StatsTimer* parent = s.path.back();
  StatsTimer* node = nullptr;
  for (auto& child : parent->children) {
    if (child->name == label) {
      node = child.get();
      break;
    }
  }
  if (!node) {
    auto created = std::make_unique<StatsTimer>();
    created->name = std::string(label);
    node = created.get();
    // Moving the unique_ptr does not move the timer, so node and the pointers on the path stay
    // valid.
    parent->children.insert(parent->children.begin(), std::move(created));
  }
  s.path.push_back(node);
  return parent;
}

void leave(StatsTimer* previous_top) {
  StatsState& s = state();
  while (s.path.size() > 1 && s.path.back() != previous_top) s.path.pop_back();
}

StatsTimer* top() { return state().path.back(); }

}  // namespace stats_detail

// Must run while no step is being timed: the path is left as it is, and its entries below the root
// would point to destroyed timers.
void reset_stats() { state().root.children.clear(); }

std::string stats_report(std::string_view heading) {
  StatsTimer& root = state().root;
  // Only the first level is summed, because a step's time already includes the steps nested in it.
  root.seconds = 0.0;
  for (const auto& child : root.children) root.seconds += child->seconds;
  sort_tree(root);
  std::string out(heading);
  print_tree(root, 0, out);
  return out;
}

}  // namespace ulvas
