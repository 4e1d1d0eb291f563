// CountNewlines against a byte-by-byte count: every offset and length about the scan's
// sixteen-byte steps and its 255-step rounds, bytes next to the newline's value, and
// newlines in every lane.
#include "conversion/newline_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace wordgrist {
namespace {

uint64_t Slow(const std::string& bytes, size_t from, size_t size) {
  uint64_t n = 0;
  for (size_t i = from; i < from + size; ++i) n += bytes[i] == '\n';
  return n;
}

TEST(NewlineCount, IsTheBytewiseCount) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string mixed;
  for (size_t i = 0; i < 9000; ++i) {
    const char near[] = {'\n', '\x0b', '\x09', '\x8a', '\0', 'a'};
    mixed += near[(i * 7 + i / 13) % 6];
  }
  const Case cases[] = {
      {"none", std::string(9000, 'a')},
      {"only newlines", std::string(9000, '\n')},  // a lane's byte counter at its most
      {"bytes next to a newline's", mixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t from : {0u, 1u, 7u, 15u, 16u, 17u}) {
      for (size_t size : {0u, 1u, 15u, 16u, 17u, 255u * 16u, 255u * 16u + 1u, 4095u, 8000u}) {
        EXPECT_EQ(CountNewlines(c.bytes.data() + from, size), Slow(c.bytes, from, size))
            << "from " << from << ", " << size << " bytes";
      }
    }
  }
}

}  // namespace
}  // namespace wordgrist
