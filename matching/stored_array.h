// StoredArray: an engine's table, either built here (owned) or read in place from memory
// that outlives it (a mapped compiled dictionary, compiled_image.h).
//
// The engines read their tables through data() and operator[] alone, so a table mapped
// from a file serves them without a copy into the heap: that is what keeps a large
// dictionary's load in milliseconds and its pages shared between processes. Building
// writes through the non-const accessors, which only an owned table may be given.
//
//   StoredArray<uint32_t> cells;
//   cells.assign(rows * classes, 0);           // owned: built here
//   StoredArray<uint32_t> mapped = StoredArray<uint32_t>::View(at, count);
#ifndef WORDGRIST_MATCHING_STORED_ARRAY_H_
#define WORDGRIST_MATCHING_STORED_ARRAY_H_

#include <cassert>
#include <cstddef>
#include <utility>
#include <vector>

namespace wordgrist {

template <class T>
class StoredArray {
 public:
  StoredArray() = default;
  StoredArray(std::vector<T> owned) : own_(std::move(owned)) { Rebind(); }  // NOLINT
  StoredArray(const StoredArray& other) : own_(other.own_), view_(other.view_) {
    if (!view_) {
      Rebind();
      return;
    }
    data_ = other.data_;
    size_ = other.size_;
  }
  StoredArray(StoredArray&& other) noexcept
      : own_(std::move(other.own_)), view_(other.view_), data_(other.data_), size_(other.size_) {
    other.Clear();
  }
  StoredArray& operator=(StoredArray other) noexcept {
    own_.swap(other.own_);
    std::swap(view_, other.view_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }

  // count elements at data, which must stay readable for as long as the table is used.
  static StoredArray View(const T* data, size_t count) {
    StoredArray a;
    a.view_ = true;
    a.data_ = data;
    a.size_ = count;
    return a;
  }

  void assign(size_t count, const T& value) {
    own_.assign(count, value);
    view_ = false;
    Rebind();
  }
  void clear() { Clear(); }

  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // For building and renumbering in place: an owned table only.
  T* data() {
    assert(!view_);
    return own_.data();
  }
  T& operator[](size_t i) {
    assert(!view_);
    return own_[i];
  }
  T* begin() { return data(); }
  T* end() { return data() + size_; }

  // Whether the elements are read in place from memory the table does not own.
  bool IsView() const { return view_; }

 private:
  void Rebind() {
    data_ = own_.data();
    size_ = own_.size();
  }
  void Clear() {
    std::vector<T>().swap(own_);
    view_ = false;
    Rebind();
  }

  std::vector<T> own_;
  bool view_ = false;
  const T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_STORED_ARRAY_H_
