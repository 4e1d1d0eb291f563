/*
 * Generates benchmark inputs from fixed seeds: a text, the key pairs to search for and, where it
 * can be known beforehand, the number of matches. The three workload builders start from WordText,
 * which draws words by rank from a generated vocabulary; they then plant keys in that text or take
 * their keys from it. Bytes are overwritten in place, so the length and the closing NUL stay as
 * WordText left them.
 */
#include "bench/micro/workloads.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>

namespace wordgrist {
namespace wgbench {
namespace {

// Syllables for the vocabulary; 'q' and 'z' are left out so that keys built with them
// (Sparse10) never occur in the text.
const char* const kSyllables[] = {"an", "ter", "mo",   "li", "sa",  "ven", "dor", "e",  "ka",
                                  "ri", "tho", "pel",  "u",  "gan", "si",  "or",  "ba", "ne",
                                  "wi", "lo",  "ment", "st", "ing", "ca",  "de",  "fi", "ho"};
const char* const kRare[] = {"qux", "zaq", "quiz", "zoq", "qaz", "zeq"};

// The order of the words matters, since WordText gives the first ones the highest weight. The loop
// ends only if one to four syllables can form n distinct strings.
std::vector<std::string> Vocabulary(std::mt19937& rng, size_t n) {
  std::vector<std::string> words;
  std::uniform_int_distribution<int> nsyl(1, 4);
  std::uniform_int_distribution<size_t> syl(0, std::size(kSyllables) - 1);
  while (words.size() < n) {
    std::string w;
    for (int i = nsyl(rng); i > 0; --i) w += kSyllables[syl(rng)];
    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
  }
  return words;
}

}  // namespace

std::vector<unsigned char> WordText(size_t bytes, unsigned seed) {
  std::mt19937 rng(seed);
  const std::vector<std::string> vocab = Vocabulary(rng, 4000);
  // Zipf-like: weight 1/(rank+1)
  std::vector<double> weight(vocab.size());
  for (size_t i = 0; i < weight.size(); ++i) weight[i] = 1.0 / static_cast<double>(i + 1);
  std::discrete_distribution<size_t> pick(weight.begin(), weight.end());
  std::uniform_int_distribution<int> punct(0, 19);
  std::vector<unsigned char> out;
  // Room for the last word, which may run past the limit by up to 16 letters, a punctuation mark
  // and a separator.
  out.reserve(bytes + 64);
  size_t line = 0;
  while (out.size() < bytes) {
    const std::string& w = vocab[pick(rng)];
    out.insert(out.end(), w.begin(), w.end());
    line += w.size() + 1;
    int p = punct(rng);
    if (p == 0) out.push_back('.');
    if (p == 1) out.push_back(',');
    if (line > 70) {
      out.push_back('\n');
      line = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(bytes);
  out.push_back(0);
  return out;
}

Workload Sparse10(size_t bytes) {
  Workload w;
  w.text = WordText(bytes, 1010);
  std::mt19937 rng(10);
  std::uniform_int_distribution<size_t> rare(0, std::size(kRare) - 1);
  std::uniform_int_distribution<size_t> syl(0, std::size(kSyllables) - 1);
  for (int i = 0; i < 10; ++i) {
    // rare syllables at both ends and every third place keep the keys out of the text
    // and apart from each other
    std::string key = kRare[rare(rng)];
    for (int j = 0; j < 3; ++j) key += kSyllables[syl(rng)];
    // The digit keeps two keys distinct even if all their syllables agree.
    key += std::to_string(i) + kRare[rare(rng)];
    std::string repl = "<";
    repl += std::to_string(i);
    repl += '>';
    w.pairs.emplace_back(key, repl);
  }
  std::uniform_int_distribution<size_t> which(0, w.pairs.size() - 1);
  w.planted = 0;
  // A key has at most 21 bytes, so planted keys never overlap and the margin of 64 keeps the copy
  // clear of the NUL. With 1 MiB the offsets run from 50,000 to 950,000, which plants 10.
  for (size_t at = 50'000; at + 64 < w.size(); at += 100'000) {
    const std::string& key = w.pairs[which(rng)].first;
    std::copy(key.begin(), key.end(), w.text.begin() + static_cast<long>(at));
    ++w.planted;
  }
  return w;
}

Workload Words1k(size_t bytes) {
  Workload w;
  w.text = WordText(bytes, 1000);
  std::map<std::string, long> freq;
  std::string cur;
  // Going one step further, to the NUL, counts a word that ends the text.
  for (size_t i = 0; i <= w.size(); ++i) {
    unsigned char c = w.text[i];
    if (c >= 'a' && c <= 'z') {
      cur += static_cast<char>(c);
    } else {
      if (cur.size() >= 3) ++freq[cur];
      cur.clear();
    }
  }
  std::vector<std::pair<long, std::string>> byCount;
  // Negated counts let the ascending sort put the most frequent word first, with ties in
  // alphabetical order.
  for (auto& [word, n] : freq) byCount.emplace_back(-n, word);
  std::sort(byCount.begin(), byCount.end());
  for (size_t i = 0; i < byCount.size() && i < 1000; ++i) {
    const std::string& k = byCount[i].second;
    w.pairs.emplace_back(k, std::string(k.rbegin(), k.rend()) + "!");
  }
  return w;
}

Workload Bytes128(size_t bytes) {
  Workload w;
  w.text = WordText(bytes, 1280);
  for (int b = 0x80; b <= 0xFF; ++b) {
    // For example 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    std::string utf8{static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
    w.pairs.emplace_back(std::string(1, static_cast<char>(b)), utf8);
  }
  std::mt19937 rng(128);
  std::uniform_int_distribution<int> coin(0, 9);
  std::uniform_int_distribution<int> high(0x80, 0xFF);
  w.planted = 0;
  for (size_t i = 0; i < w.size(); ++i) {
    if (coin(rng) == 0) {
      w.text[i] = static_cast<unsigned char>(high(rng));
      // WordText yields no high bytes, so each byte set here is exactly one match.
      ++w.planted;
    }
  }
  return w;
}

}  // namespace wgbench
}  // namespace wordgrist
