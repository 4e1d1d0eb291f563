// The library's loaders: the program's own load (Konwersja's readers into its tree), its
// wording of what went wrong, and the tree's pairs taken as a key set.
#include <wordgrist/dictionary_files.h>

#include <mutex>

#include "dictionary/konwersja.h"
#include "library/key_set_from_tree.h"
#include "library/load_message.h"
#include "library/message_text.h"
#include "matching/letter_case.h"

namespace wordgrist {

namespace {

// read fills the converter's tree; the paths name the files in messages.
template <typename Read>
bool Load(Read read, const DictionaryPaths& paths, const std::string& dictionary, KeySet* keys,
          std::string* error, const LoadOptions& options) {
  // The converters share one memory pool, which is no more thread-safe than the tree.
  static std::mutex loading;
  const std::lock_guard<std::mutex> lock(loading);
  Konwersja converter;
  if (options.ignoreCase) converter.FoldKeysOnLoad(static_cast<Konwersja::KeyFold>(&FoldCase));
  read(converter);
  const LoadReport& load = converter.LastLoad();
  const LoadMessage message = DescribeLoad(load, paths);
  std::string text = message.reason.empty() ? "" : ProblemLine(message.subject, message.reason);
  bool loaded = !load.Fatal();
  if (loaded && converter.Root == nullptr) {
    text = ProblemLine(FileSubject(dictionary), kNoKeyReason);
    loaded = false;
  }
  if (converter.Root != nullptr) {
    KeySet loadedKeys = KeySetFromTree(converter.Root);
    if (keys->empty()) {
      *keys = std::move(loadedKeys);
    } else {
      keys->Reserve(keys->size() + loadedKeys.size(), keys->ByteCount() + loadedKeys.ByteCount());
      for (KeyId id = 0; id < loadedKeys.size(); ++id)
        keys->Add(loadedKeys.key(id), loadedKeys.replacement(id));
    }
  }
  if (error != nullptr) *error = std::move(text);
  return loaded;
}

}  // namespace

bool LoadPairsFile(const std::string& path, KeySet* keys, std::string* error,
                   const LoadOptions& options) {
  return Load([&path](Konwersja& k) { k.CreateDCTFromPairs(path.c_str()); }, {"", "", path}, path,
              keys, error, options);
}

bool LoadWordFiles(const std::string& keysPath, const std::string& replacementsPath, KeySet* keys,
                   std::string* error, const LoadOptions& options) {
  return Load([&](Konwersja& k) { k.CreateDCT(keysPath.c_str(), replacementsPath.c_str()); },
              {keysPath, replacementsPath, ""}, keysPath, keys, error, options);
}

}  // namespace wordgrist
