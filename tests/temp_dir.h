// TempDir: a fresh directory for one test's files, removed with everything in it.
//
//   TempDir dir;
//   std::string keys = dir.Write("dict/keys", std::string("ab\0", 3));  // makes dict/
//   EXPECT_EQ(dir.Read("out"), "...");        // "" when out does not exist
//   EXPECT_EQ(dir.AllPaths(), (std::set<std::string>{"dict", "dict/keys", "out"}));
//
// ReadFile reads any file whole and throws when it cannot.
#ifndef WORDGRIST_TESTS_TEMP_DIR_H_
#define WORDGRIST_TESTS_TEMP_DIR_H_

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace wordgrist {

// The whole content of a file; throws when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// Whether something (a file, a directory, a link, dangling or not) is at path.
inline bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// TMPDIR, or /tmp when it is unset or empty: an empty TMPDIR means "not set" to most
// tools, where the library's lookup refuses it and would stop every test.
inline std::string TestTempRoot() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
}

class TempDir {
 public:
  // In the system's temporary directory, or under parent.
  explicit TempDir(const std::string& parent = TestTempRoot()) {
    std::string pattern = parent + "/wordgrist-test.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const {
    return path_ + "/" + std::string(relative);
  }

  // Writes bytes (NULs included) to a file, making its directories, and returns its path.
  std::string Write(std::string_view relative, std::string_view bytes) const {
    const std::string file = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file);
    return file;
  }
  void MakeDir(std::string_view relative) const {
    std::filesystem::create_directories(*this / relative);
  }
  bool Exists(std::string_view relative) const { return wordgrist::Exists(*this / relative); }
  // A file's content; "" when nothing is there.
  std::string Read(std::string_view relative) const {
    return Exists(relative) ? ReadFile(*this / relative) : std::string();
  }

  // Names of the entries directly in a subdirectory (or the directory itself).
  std::vector<std::string> List(std::string_view relative = ".") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(*this / relative)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Every path below the directory (files, directories, links), relative to it, sorted.
  std::set<std::string> AllPaths() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
      found.insert(std::filesystem::relative(entry.path(), path_).string());
    }
    return found;
  }

 private:
  std::string path_;
};

// s repeated times times.
inline std::string Repeat(std::string_view s, size_t times) {
  std::string out;
  out.reserve(s.size() * times);
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

}  // namespace wordgrist

#endif  // WORDGRIST_TESTS_TEMP_DIR_H_
