// InputSource's tee: every byte read goes to the second copy, and the time that copy
// takes is added up only while it is asked for (the thread choice's probe).
#include "conversion/input_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "conversion/input_tee.h"
#include "tests/temp_dir.h"

namespace wordgrist {
namespace {

TEST(InputSource, TimesItsTeeOnlyWhenAsked) {
  TempDir dir;
  const std::string bytes(size_t{3} << 20, 'x');
  const std::string path = dir.Write("in", bytes);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  InputSource source(fd, /*regular=*/true);
  InputTee tee;
  source.SetTee(&tee);
  std::string buffer(size_t{1} << 20, '\0');
  auto* to = reinterpret_cast<unsigned char*>(buffer.data());
  InputSource::Got got;

  ASSERT_TRUE(source.Read(to, buffer.size(), got));
  EXPECT_EQ(source.teeNanos(), 0u);  // not asked for

  source.TimeTee(true);
  ASSERT_TRUE(source.Read(to, buffer.size(), got));
  const uint64_t timed = source.teeNanos();
  EXPECT_GT(timed, 0u);

  source.TimeTee(false);
  ASSERT_TRUE(source.Read(to, buffer.size(), got));
  EXPECT_EQ(source.teeNanos(), timed);
  EXPECT_EQ(tee.held(), bytes.size());
  close(fd);
}

}  // namespace
}  // namespace wordgrist
