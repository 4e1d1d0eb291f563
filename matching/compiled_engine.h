// CompiledEngine: the engine a matcher converts with, one alternative per engine.
//
// Every alternative is a source of the longest key at a position (greedy_walk.h): it
// gives Source<kFold>(filled) and NumberKeys(count), and the walks over it are the
// matcher's, the same for all. Where an engine converts in a way of its own (the forward
// walk with its takeover, the byte map's table) the matcher's visit has a handler for
// it; an engine added here that lacks Source or NumberKeys does not compile.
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
