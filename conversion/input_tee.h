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
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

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
  // The bytes are kept in blocks of a fixed size, and a block emptied by Take is used
  // again: no byte is moved but by Append and Take, and no memory is taken once as many
  // blocks exist as the conversion reads ahead.
  static constexpr size_t kBlock = size_t{1} << 20;
  using Block = std::unique_ptr<unsigned char[]>;

  mutable std::mutex mutex_;
  std::deque<Block> blocks_;  // the first holds the oldest bytes
  std::vector<Block> spare_;
  size_t head_ = 0;  // bytes of the first block already taken
  size_t tail_ = 0;  // bytes of the last block filled
  size_t held_ = 0;
  bool discarding_ = false;
};

}  // namespace wordgrist

#endif  // WORDGRIST_CONVERSION_INPUT_TEE_H_
