// InputTee: the input's bytes once more, for a reader beside the conversion.
//
// A preview sets what a conversion writes against the input it read, at the pace the
// output comes, from any kind of input (a pipe cannot be read twice). The bytes read are
// appended here, on whatever thread reads the input, and taken from the front by the
// thread the output goes to; only the bytes read and not yet taken are held, which the
// conversion's own read-ahead bounds.
//
//   InputTee tee;
//   source.SetTee(&tee);               // the reading side appends
//   size_t n = tee.Take(to, room);      // the output side, in order
//   tee.Discard();                      // nothing more is wanted: hold nothing
#ifndef WORDGRIST_CONVERSION_INPUT_TEE_H_
#define WORDGRIST_CONVERSION_INPUT_TEE_H_

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace wordgrist {

class InputTee {
 public:
  void Append(const unsigned char* data, size_t size);

  // Moves up to room of the bytes held, the oldest first, into to; returns how many.
  size_t Take(unsigned char* to, size_t room);

  // Bytes held, appended and not yet taken.
  size_t held() const;

  // Drops what is held, and what is appended from now on.
  void Discard();

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
  size_t front_ = 0;  // bytes_[0, front_) are taken
  bool discarding_ = false;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_INPUT_TEE_H_
