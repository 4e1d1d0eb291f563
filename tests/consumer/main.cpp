// Uses the installed library: replaces bytes in memory and streams a file, and checks
// both. Exits 0 when they are right, 1 (with what differs) otherwise.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <wordgrist/wordgrist.h>

int main(int argc, char** argv) {
  wordgrist::KeySet keys;
  keys.Add("colour", "color");
  keys.Add("centre", "center");
  keys.Add("col", "COL");
  std::string error;
  auto replacer = wordgrist::Replacer::Create(std::move(keys), {}, &error);
  if (replacer == nullptr) {
    std::fprintf(stderr, "consumer: %s\n", error.c_str());
    return 1;
  }
  uint64_t count = 0;
  const std::string out = replacer->Replace("the colour of the centre, a column", &count);
  if (out != "the color of the center, a COLumn" || count != 3) {
    std::fprintf(stderr, "consumer: in memory: \"%s\" (%llu)\n", out.c_str(),
                 static_cast<unsigned long long>(count));
    return 1;
  }
  // A stream longer than the library's buffer, through a file when one is named.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "colour centre ";
  if (argc > 1) std::ofstream(argv[1], std::ios::binary) << text;
  std::ifstream file(argc > 1 ? argv[1] : "");
  std::istringstream memory(text);
  std::istream& in = argc > 1 ? static_cast<std::istream&>(file) : memory;
  std::ostringstream streamed;
  if (!replacer->Stream(in, streamed, &count) || count != 40000) {
    std::fprintf(stderr, "consumer: the stream failed (%llu)\n",
                 static_cast<unsigned long long>(count));
    return 1;
  }
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "color center ";
  if (streamed.str() != expected) {
    std::fprintf(stderr, "consumer: the stream differs\n");
    return 1;
  }
  std::printf("consumer: %s\n", replacer->engine().description.c_str());
  return 0;
}
