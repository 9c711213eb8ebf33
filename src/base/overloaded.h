// The one visitor style for std::variant: std::visit(overloaded{...}, v)
// with one lambda per alternative.
#pragma once

namespace ulvas {

template <typename... Handlers>
struct overloaded : Handlers... {
  using Handlers::operator()...;
};
template <typename... Handlers>
overloaded(Handlers...) -> overloaded<Handlers...>;

}  // namespace ulvas
