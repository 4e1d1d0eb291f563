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
//   cells.AssignOnHugePages(rows * classes);   // the same, on huge pages if large
//   StoredArray<uint32_t> mapped = StoredArray<uint32_t>::View(at, count);
#ifndef WORDGRIST_MATCHING_STORED_ARRAY_H_
#define WORDGRIST_MATCHING_STORED_ARRAY_H_

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "matching/huge_pages.h"

namespace wordgrist {

template <class T>
class StoredArray {
 public:
  StoredArray() = default;
  StoredArray(std::vector<T> owned) : own_(std::move(owned)) { Rebind(); }  // NOLINT
  StoredArray(const StoredArray& other) : own_(other.own_), view_(other.view_) {
    if (other.pages_ != nullptr) own_.assign(other.begin(), other.end());  // a copy of its own
    if (!view_) {
      Rebind();
      return;
    }
    data_ = other.data_;
    size_ = other.size_;
  }
  StoredArray(StoredArray&& other) noexcept
      : own_(std::move(other.own_)),
        pages_(std::move(other.pages_)),
        view_(other.view_),
        data_(other.data_),
        size_(other.size_) {
    other.Clear();
  }
  StoredArray& operator=(StoredArray other) noexcept {
    own_.swap(other.own_);
    pages_.swap(other.pages_);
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
    Clear();
    own_.assign(count, value);
    Rebind();
  }
  // count elements T{}, owned, on huge pages where the table is large enough and the
  // system gives them (huge_pages.h), else on the heap. For tables of plain records.
  void AssignOnHugePages(size_t count) {
    static_assert(std::is_trivially_copyable_v<T>);
    Clear();
    void* at = nullptr;
    pages_ = count <= SIZE_MAX / sizeof(T) ? MapOnHugePages(count * sizeof(T), &at) : nullptr;
    if (pages_ == nullptr) {
      own_.assign(count, T{});
      Rebind();
      return;
    }
    std::fill_n(static_cast<T*>(at), count, T{});
    data_ = static_cast<const T*>(at);
    size_ = count;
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
    return pages_ != nullptr ? const_cast<T*>(data_) : own_.data();
  }
  T& operator[](size_t i) { return data()[i]; }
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
    pages_.reset();
    view_ = false;
    Rebind();
  }

  std::vector<T> own_;
  std::shared_ptr<void> pages_;  // an owned table on huge pages, which data_ points into
  bool view_ = false;
  const T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace wordgrist

#endif  // WORDGRIST_MATCHING_STORED_ARRAY_H_
