// InputComparison: whether a conversion's output would differ from its input.
//
// The output is set against the input (from an InputTee) as it comes, holding only a
// window of the input; from the first difference on nothing more is compared, nor held.
//
//   InputComparison comparison(tee, /*stopAtChange=*/true);
//   ... comparison.Consume(output, n) for every piece, in order (false: stop) ...
//   comparison.Finish();
//   if (comparison.changed()) ...
#ifndef WORDGRIST_CONVERSION_INPUT_COMPARISON_H_
#define WORDGRIST_CONVERSION_INPUT_COMPARISON_H_

#include <cstddef>
#include <memory>

#include "conversion/input_tee.h"

namespace wordgrist {

class InputComparison {
 public:
  // stopAtChange: Consume returns false at the first difference, to end the conversion.
  InputComparison(InputTee& tee, bool stopAtChange);

  bool Consume(const char* data, size_t size);
  // After the whole output: an input longer than the output differs too.
  void Finish();

  bool changed() const { return changed_; }
  // Whether the conversion was stopped at a difference (rather than failed).
  bool stopped() const { return changed_ && stopAtChange_; }

 private:
  void Differ();

  InputTee& tee_;
  bool stopAtChange_;
  bool changed_ = false;
  std::unique_ptr<unsigned char[]> window_;
  size_t at_ = 0, end_ = 0;  // window_[at_, end_): input not yet compared
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_INPUT_COMPARISON_H_
