#include "tp2/tree.h"

#include "base/overloaded.h"

namespace ulvas::tp2 {

Cmd Stmt::id() const {
  return std::visit(overloaded{[](const InlineFile&) { return Cmd::kNone; },
                               [](const auto& n) { return n.id; }},
                    node);
}

}  // namespace ulvas::tp2
