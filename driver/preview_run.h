// PreviewRun: what --diff, --list, --count and --files-with-matches (-l) show of each
// input instead of converting it, on standard output, and whether any input would change.
//
//   PreviewRun preview(Options.preview);
//   preview.Configure(options);                    // before the dictionary is compiled
//   switch (preview.Input(converter, "a.txt", "a.txt")) { ... }
//   preview.Finish();
#ifndef WORDGRIST_DRIVER_PREVIEW_RUN_H_
#define WORDGRIST_DRIVER_PREVIEW_RUN_H_

#include <string>

#include "conversion/conversion_options.h"
#include "dictionary/konwersja.h"
#include "driver/match_list.h"
#include "driver/run_options.h"
#include "driver/stdout_writer.h"
#include "driver/unified_diff.h"

namespace wordgrist {

class PreviewRun {
 public:
  explicit PreviewRun(PreviewKind kind) : kind_(kind), list_(out_), diff_(out_) {}

  // How the conversions must run for this preview.
  void Configure(ConversionOptions& options);

  enum class Outcome {
    kShown,
    kNotConverted,  // the conversion failed: converter.LastConversion() says why
    kFailed,        // standard output or the preview failed, reported already
  };
  // Previews one input: name as messages call it, path as it is opened.
  Outcome Input(Konwersja& converter, const std::string& name, const std::string& path);

  // Hands on what is still gathered; false (reported) when standard output failed.
  bool Finish();

  // Whether some input would change.
  bool wouldChange() const { return wouldChange_; }

 private:
  Outcome OutputFailed(int error);
  Outcome HoldFailed(const std::string& name);

  PreviewKind kind_;
  StdoutWriter out_;
  MatchList list_;
  UnifiedDiff diff_;
  bool wouldChange_ = false;
  bool outputFailed_ = false;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_PREVIEW_RUN_H_
