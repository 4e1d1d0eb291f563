// CompiledEngine: the engine a matcher converts with, one alternative per engine.
//
// Whatever converts visits it with one handler per alternative, so that an engine added
// here and not handled somewhere does not compile.
//
//   std::visit(Overloaded{[](const ForwardEngine&) {...}, [](const BackwardEngine&) {...},
//                         [](const ByteMapEngine&) {...}},
//              engine);
#ifndef WORDGRIST_MATCHING_COMPILED_ENGINE_H_
#define WORDGRIST_MATCHING_COMPILED_ENGINE_H_

#include <variant>

#include "matching/backward_source.h"
#include "matching/byte_map_source.h"
#include "matching/forward_source.h"

namespace wordgrist {

using CompiledEngine = std::variant<ForwardEngine, BackwardEngine, ByteMapEngine>;

// A visitor made of one lambda per alternative.
template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_COMPILED_ENGINE_H_
