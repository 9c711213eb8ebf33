// Timing statistics: every timed step records its duration under a label in
// a tree that follows the nesting of the timed steps; the report goes into
// the run log at the end of a run.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/arch.h"

namespace ulvas {

struct StatsTimer {
  std::string name;
  double seconds = 0.0;
  std::vector<std::unique_ptr<StatsTimer>> children;  // newest first
};

// The root "TOTAL" and the current path (process-wide).
StatsTimer& stats_root();

namespace stats_detail {
StatsTimer* enter(std::string_view label);
void leave(StatsTimer* previous_top);
StatsTimer* top();
}  // namespace stats_detail

// Runs the operation, repeating it until `minimum_seconds` have passed, and
// adds the average duration of one run to the node of `label` under the
// current step. When the operation fails its node gains no time, but the
// current path is restored, so that later steps are not recorded under it.
template <typename Operation>
auto repeat_time(double minimum_seconds, std::string_view label, Operation&& operation)
    -> decltype(operation()) {
  StatsTimer* previous = stats_detail::enter(label);
  StatsTimer* node = stats_detail::top();
  struct Restore {
    StatsTimer* previous;
    ~Restore() { stats_detail::leave(previous); }
  } restore{previous};
  const int64_t start = elapsed_milliseconds();
  int runs = 1;
  // After each run: true when enough time has passed and the node has its
  // average.
  auto finished = [&] {
    const double elapsed = (elapsed_milliseconds() - start) * 0.001;
    if (minimum_seconds > elapsed) {
      ++runs;
      return false;
    }
    node->seconds += elapsed / runs;
    return true;
  };
  for (;;) {
    if constexpr (std::is_void_v<decltype(operation())>) {
      operation();
      if (finished()) return;
    } else {
      decltype(auto) result = operation();
      if (finished()) return result;
    }
  }
}

template <typename Operation>
auto time_step(std::string_view label, Operation&& operation) -> decltype(operation()) {
  return repeat_time(0.0, label, std::forward<Operation>(operation));
}

// Empties the root's children.
void reset_stats();
// The report: the root's seconds become the sum of its children's, every
// node's children are sorted by seconds (largest first, stable), and one
// line per node is written after the heading.
std::string stats_report(std::string_view heading);

}  // namespace ulvas
