// Bytes held for a preview: what goes in comes back, in order, whether it stayed in
// memory or went to a temporary file; and a temporary that cannot take the bytes fails
// the hold with the reason, rather than losing them.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "driver/held_bytes.h"

namespace wordgrist {
namespace {

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  return bytes;
}

TEST(HeldBytes, GivesBackWhatWentIn) {
  struct Case {
    const char* name;
    size_t size, piece;
  };
  const Case cases[] = {
      {"in memory", HeldBytes::kInMemory, 4096},
      {"one byte past memory", HeldBytes::kInMemory + 1, 4096},
      {"many tails, small pieces", 3 * HeldBytes::kInMemory + 17, 777},
      {"pieces larger than a tail", 5 * HeldBytes::kInMemory + 5, 3 * HeldBytes::kTail + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Pattern(c.size);
    HeldBytes held;
    for (size_t at = 0; at < bytes.size(); at += c.piece) {
      ASSERT_TRUE(held.Append(bytes.data() + at, std::min(c.piece, bytes.size() - at)));
    }
    EXPECT_EQ(held.inFile(), c.size > HeldBytes::kInMemory);
    for (int round = 0; round < 2; ++round) {  // read back twice: nothing is used up
      std::string back;
      ASSERT_TRUE(held.ForEach([&back](const char* p, size_t n) {
        back.append(p, n);
        return true;
      }));
      EXPECT_TRUE(back == bytes) << back.size() << " bytes back of " << bytes.size();
    }
  }
}

// A file-size limit (ulimit -f) stops the temporary's writes with EFBIG, which the hold
// reports, by the time its bytes are read back at the latest.
TEST(HeldBytes, AFailedWriteToTheTemporaryIsTold) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit limit = before;
  limit.rlim_cur = 2 * HeldBytes::kInMemory;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);

  const std::string bytes = Pattern(HeldBytes::kTail);
  HeldBytes held;
  bool heldAll = true;
  int error = 0;
  for (int i = 0; i < 12 && heldAll; ++i) {
    errno = 0;  // the reason must be the call's own
    heldAll = held.Append(bytes.data(), bytes.size());
    if (!heldAll) error = errno;
  }
  if (heldAll) {
    errno = 0;
    heldAll = held.ForEach([](const char*, size_t) { return true; });
    if (!heldAll) error = errno;
  }
  setrlimit(RLIMIT_FSIZE, &before);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(heldAll);
  EXPECT_EQ(error, EFBIG);
}

}  // namespace
}  // namespace wordgrist
