// Uses the installed library as a user's program would: a dictionary built in code and one
// loaded from a pairs file, replaced in memory (and on threads), streamed, pushed in pieces and
// searched; checks each. Exits 0 when all are right, 1 (with what differs) otherwise. The one
// argument is a scratch folder for its files.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wordgrist/wordgrist.h>

#if WORDGRIST_VERSION_MAJOR < 0 || !defined(WORDGRIST_VERSION_STRING)
#error the version header gives no version
#endif

namespace {

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "consumer: %s\n", what);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: consumer SCRATCH-FOLDER\n");
    return 1;
  }
  const std::string folder = argv[1];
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
  bool ok = true;
  uint64_t count = 0;
  const std::string text = "the colour of the centre, a column";
  const std::string out = replacer->Replace(text, &count);
  ok &= Check(out == "the color of the center, a COLumn" && count == 3, "in memory");
  ok &= Check(replacer->Count(text) == 3, "counted");
  const std::vector<wordgrist::Found> found = replacer->Find(text);
  ok &= Check(found.size() == 3 && found[0].start == 4 && found[0].end == 10 &&
                  found[0].key == "colour" && found[2].replacement == "COL",
              "found");

  // A stream longer than the library's buffer, through a file.
  std::string long_text, expected;
  for (int i = 0; i < 20000; ++i) long_text += "colour centre ";
  for (int i = 0; i < 20000; ++i) expected += "color center ";
  // In memory on threads, which the library's link brings.
  ok &= Check(replacer->Replace(long_text, wordgrist::Threads{4, 1000}) == expected, "on threads");
  const std::string streamed_path = folder + "/streamed.txt";
  std::ofstream(streamed_path, std::ios::binary) << long_text;
  std::ifstream file(streamed_path, std::ios::binary);
  std::ostringstream streamed;
  ok &= Check(
      replacer->Stream(file, streamed, &count) && count == 40000 && streamed.str() == expected,
      "streamed");

  // Pushed in pieces that split keys.
  wordgrist::ReplaceStream stream(*replacer);
  std::string pushed;
  for (size_t at = 0; at < long_text.size(); at += 7) stream.Feed(long_text.substr(at, 7), &pushed);
  stream.Finish(&pushed);
  ok &= Check(pushed == expected && stream.replacements() == 40000, "pushed");

  // A pairs file, with an escape, and one that breaks the format at its second line.
  const std::string pairs_path = folder + "/dict.tsv";
  std::ofstream(pairs_path, std::ios::binary) << "colour\tcolor\nTAB\\there\tx\n";
  wordgrist::KeySet loaded;
  ok &= Check(wordgrist::LoadPairsFile(pairs_path, &loaded, &error) && error.empty(), "loaded");
  auto from_file = wordgrist::Replacer::Create(std::move(loaded));
  ok &= Check(from_file != nullptr && from_file->Replace("colour TAB\there") == "color x",
              "loaded dictionary");
  std::ofstream(pairs_path, std::ios::binary) << "colour\tcolor\nbroken\n";
  wordgrist::KeySet broken;
  ok &= Check(!wordgrist::LoadPairsFile(pairs_path, &broken, &error) &&
                  error == pairs_path +
                               ": line 2: no TAB between key and replacement; nothing "
                               "converted",
              "broken pairs file");

  std::printf("consumer: wordgrist %s, %s\n", WORDGRIST_VERSION_STRING,
              replacer->engine().description.c_str());
  return ok ? 0 : 1;
}
