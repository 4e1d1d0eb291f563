// The engines by name: the one table that forcing an engine (MatchOptions::engine), the
// plan's description and the environment setting that forces one all read, so that an
// engine added to the table is known everywhere by the same name.
//
//   if (auto e = EngineFromName("backward-nfa")) options.engine = *e;
//   std::string all = EngineNameList();   // "auto, forward, ... or bytemap"
#ifndef WORDGRIST_MATCHING_ENGINE_NAMES_H_
#define WORDGRIST_MATCHING_ENGINE_NAMES_H_

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <wordgrist/options.h>

namespace wordgrist {

struct EngineNameEntry {
  Engine engine;
  std::string_view name;
};

inline constexpr std::array<EngineNameEntry, 5> kEngineNames = {{
    {Engine::kAuto, "auto"},
    {Engine::kForward, "forward"},
    {Engine::kBackwardDfa, "backward-dfa"},
    {Engine::kBackwardNfa, "backward-nfa"},
    {Engine::kByteMap, "bytemap"},
}};

inline std::string_view EngineName(Engine engine) {
  for (const EngineNameEntry& e : kEngineNames) {
    if (e.engine == engine) return e.name;
  }
  return "auto";
}

inline std::optional<Engine> EngineFromName(std::string_view name) {
  for (const EngineNameEntry& e : kEngineNames) {
    if (e.name == name) return e.engine;
  }
  return std::nullopt;
}

// Every name, in the table's order, for a message: "auto, forward, ... or bytemap".
inline std::string EngineNameList() {
  std::string out;
  for (size_t i = 0; i < kEngineNames.size(); ++i) {
    if (i > 0) out += i + 1 == kEngineNames.size() ? " or " : ", ";
    out += kEngineNames[i].name;
  }
  return out;
}

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_ENGINE_NAMES_H_
