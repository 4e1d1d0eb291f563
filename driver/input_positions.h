// InputPositions: the argument positions that name input files not yet converted.
//
// The scan adds each input file's position; the job loop takes them back one at a time,
// lowest first, through GetFirstNr(). The set grows with the command line, so every
// position an argument can have fits.
//
//   InputPositions p;
//   p.Add(3); p.Add(1);
//   p.TakeLowest();  // 1, then 3, then 0
#ifndef WORDGRIST_DRIVER_INPUT_POSITIONS_H_
#define WORDGRIST_DRIVER_INPUT_POSITIONS_H_

#include <cstddef>
#include <vector>

namespace wordgrist {

class InputPositions {
 public:
  // Adds a position (1 or more; 0 is the program name and is never an input).
  void Add(int position);

  // True when no position is held.
  bool Empty() const { return count_ == 0; }
  size_t Count() const { return count_; }
  bool Contains(int position) const;

  // Removes and returns the lowest position held, or 0 when none is.
  int TakeLowest();

  void Clear();

 private:
  std::vector<bool> held_;
  size_t count_ = 0;
  // No position below this one is held: the job loop takes positions in increasing
  // order, so each TakeLowest resumes where the last one stopped.
  size_t lowest_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_DRIVER_INPUT_POSITIONS_H_
