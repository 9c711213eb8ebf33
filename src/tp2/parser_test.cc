#include "tp2/parser.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/overloaded.h"

namespace ulvas::tp2 {
namespace {

// A compact form of an expression: (op a b), numbers, "text", @N, #N.
std::string show(const Expr& e);

std::string show_args(const std::vector<Arg>& args) {
  std::string out;
  for (const Arg& a : args) {
    out += ' ';
    switch (a.kind) {
      case ArgKind::kAbsent: out += '_'; break;
      case ArgKind::kExpr:
      case ArgKind::kText:
      case ArgKind::kName:
      case ArgKind::kNumber: out += show(*a.value); break;
      case ArgKind::kTexts: {
        out += '[';
        for (size_t i = 0; i < a.values.size(); ++i) out += (i ? " " : "") + show(*a.values[i]);
        out += ']';
        break;
      }
      case ArgKind::kBlock: out += format("{%d}", static_cast<int>(a.block.size())); break;
      case ArgKind::kWord: out += a.word; break;
      case ArgKind::kGroups: {
        out += '<';
        for (const auto& g : a.groups) out += show_args(g);
        out += " >";
        break;
      }
    }
  }
  return out;
}

std::string show(const Expr& e) {
  switch (e.kind) {
    case ExprKind::kNumber: return std::to_string(e.number);
    case ExprKind::kText: return "\"" + e.raw + "\"";
    case ExprKind::kTraRef: return format("@%d", e.number);
    case ExprKind::kStrRef: return format("#%d", e.number);
    case ExprKind::kArray: {
      std::string out = "$" + show(*e.children[0]) + "(";
      for (size_t i = 1; i < e.children.size(); ++i) out += (i > 1 ? " " : "") + show(*e.children[i]);
      return out + ")";
    }
    case ExprKind::kEval: return "(EVAL " + show(*e.children[0]) + ")";
    case ExprKind::kJoin: return "(^ " + show(*e.children[0]) + " " + show(*e.children[1]) + ")";
    case ExprKind::kAtRef: return "(AT " + show(*e.children[0]) + ")";
    case ExprKind::kUnary: return "(" + std::string(op_name(e.op)) + " " + show(*e.children[0]) + ")";
    case ExprKind::kBinary:
      return "(" + std::string(op_name(e.op)) + " " + show(*e.children[0]) + " " +
             show(*e.children[1]) + ")";
    case ExprKind::kTernary:
      return "(? " + show(*e.children[0]) + " " + show(*e.children[1]) + " " +
             show(*e.children[2]) + ")";
    case ExprKind::kValue:
      return "(" + std::string(command_info(e.function).word) + show_args(e.args) + ")";
  }
  return "?";
}

std::optional<Script> parse(std::string_view text, Diagnostics& d,
                            ScriptKind kind = ScriptKind::kTpa) {
  return parse_script("t.tpa", text, kind, d);
}

TEST(Tp2Parser, Smoke) {
  Diagnostics d(false);
  auto s = parse("OUTER_SET x = 1 + 2 * 3\nPRINT ~%x%~\n", d);
  ASSERT_TRUE(s) << (d.all().empty() ? "" : d.all()[0].text());
  ASSERT_EQ(s->header.size(), 2u);
  const auto& a = std::get<Assign>(s->header[0].node);
  EXPECT_EQ(show(*a.value), "(+ 1 (* 2 3))");
}

}  // namespace
}  // namespace ulvas::tp2
