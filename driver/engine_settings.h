// Engine settings from the environment: WORDGRIST_ENGINE and WORDGRIST_SIMD.
//
// Both are for comparing engines and for tests; a run without them lets the dictionary
// choose the engine and uses the best vector code the processor has.
//   WORDGRIST_ENGINE=NAME    forces an engine, named as in matching/engine_names.h
//   WORDGRIST_SIMD=LEVEL     caps the vector code, a level named as in matching/simd_level.h
//
//   ConversionOptions options;
//   if (!EngineSettingsFromEnvironment(options)) ... // a line on standard error said why
#ifndef WORDGRIST_DRIVER_ENGINE_SETTINGS_H_
#define WORDGRIST_DRIVER_ENGINE_SETTINGS_H_

#include "conversion/conversion_options.h"

namespace wordgrist {

// Sets options.match from the environment (a variable set to "" counts as not set).
// False, after one line on standard error naming the variable and the values it takes,
// when a value is not one of them.
bool EngineSettingsFromEnvironment(ConversionOptions& options);

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_ENGINE_SETTINGS_H_
