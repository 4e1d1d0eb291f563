/*
 * Translates the parsed options of a run into the converter's settings, leaving the others at
 * their defaults.
 */
#include "driver/run_options.h"

namespace wordgrist {

ConversionOptions ConversionOptionsFor(const RunOptions& options) {
  ConversionOptions conversion;
  conversion.threads = options.threads;
  conversion.match.words = options.wholeWords;
  // keepCase turns on ignoreCase too, so --keep-case works without -i.
  conversion.match.ignoreCase = options.ignoreCase || options.keepCase;
  conversion.match.keepCase = options.keepCase;
  conversion.inPlace = options.inPlace.has_value();
  conversion.backupSuffix = options.inPlace.value_or("");
  conversion.makeFolders = options.keepPaths;
  return conversion;
}

}  // namespace wordgrist
