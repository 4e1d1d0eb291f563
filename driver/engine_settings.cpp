#include "driver/engine_settings.h"

#include <cstdlib>
#include <string>

#include "driver/diagnostics.h"
#include "matching/engine_names.h"
#include "matching/simd_level.h"

namespace wordgrist {

namespace {

// A variable set to the empty string counts as not set, as with most tools.
const char* Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

bool EngineSettingsFromEnvironment(ConversionOptions& options) {
  bool ok = true;
  if (const char* engine = Setting("WORDGRIST_ENGINE")) {
    if (auto e = EngineFromName(engine)) {
      options.match.engine = *e;
    } else {
      ReportProblem("WORDGRIST_ENGINE",
                    "unknown engine " + QuoteValue(engine) + " (" + EngineNameList() + ")");
      ok = false;
    }
  }
  if (const char* simd = Setting("WORDGRIST_SIMD")) {
    if (auto level = SimdLevelFromName(simd)) {
      // A cap: asking for more than the processor has gives what it has, and a level
      // of another processor family counts by its width.
      options.match.simd = CapSimdLevel(options.match.simd, *level);
    } else {
      ReportProblem("WORDGRIST_SIMD",
                    "unknown vector level " + QuoteValue(simd) + " (" + SimdLevelNameList() + ")");
      ok = false;
    }
  }
  return ok;
}

}  // namespace wordgrist
