// SPDX-License-Identifier: Apache-2.0
// A sequence of texts kept in one buffer, each followed by a NUL: the rows
// of a large result take little more than their bytes, where a string per
// value would take a block of the heap each.
#ifndef EDHOST_COMMON_TEXTS_H
#define EDHOST_COMMON_TEXTS_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace edhost {

class Texts {
 public:
  Texts() = default;
  Texts(std::initializer_list<std::string_view> texts) { *this = texts; }
  Texts(const Texts &) = default;
  Texts(Texts &&) noexcept = default;
  Texts &operator=(const Texts &) = default;
  // Takes the other's texts and leaves it this one's old room, which goes
  // with it: a string's own move would keep this one's room when the other
  // is short, and assigning an empty Texts would free nothing.
  Texts &operator=(Texts &&other) noexcept {
    data_.swap(other.data_);
    ends_.swap(other.ends_);
    return *this;
  }
  Texts &operator=(std::initializer_list<std::string_view> texts) {
    clear();
    for (std::string_view t : texts) {
      push_back(t);
    }
    return *this;
  }

  // All or nothing: when room runs out the texts stay as they were. The
  // texts hold less than 4 GiB in all: beyond, room has run out.
  void push_back(std::string_view text) {
    const std::size_t start = data_.size();
    if (text.size() >= kMostBytes - start) {
      throw std::bad_alloc();
    }
    data_.append(text.data(), text.size());
    try {
      data_ += '\0';
      ends_.push_back(static_cast<std::uint32_t>(start + text.size()));
    } catch (...) {
      data_.resize(start);
      throw;
    }
  }
  // Removes the last text.
  void pop_back() noexcept {
    ends_.pop_back();
    data_.resize(ends_.empty() ? 0 : std::size_t{ends_.back()} + 1);
  }
  void emplace_back(const char *text, std::size_t length) { push_back({text, length}); }
  // Room for this many texts of about this many bytes in all.
  void reserve(std::size_t texts, std::size_t bytes = 0) {
    ends_.reserve(texts);
    data_.reserve(bytes + texts);
  }
  // Gives back the room that growing left unused.
  void shrink() {
    data_.shrink_to_fit();
    ends_.shrink_to_fit();
  }
  void clear() {
    data_.clear();
    ends_.clear();
  }

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t start = i == 0 ? 0 : std::size_t{ends_[i - 1]} + 1;
    return {data_.data() + start, std::size_t{ends_[i]} - start};
  }
  // The text, NUL-terminated.
  const char *c_str(std::size_t i) const { return operator[](i).data(); }

  bool operator==(const Texts &other) const { return ends_ == other.ends_ && data_ == other.data_; }
  bool operator!=(const Texts &other) const { return !(*this == other); }

 private:
  static constexpr std::size_t kMostBytes = std::numeric_limits<std::uint32_t>::max();

  std::string data_;
  // Where each text ends, before its NUL: four bytes for each, where the
  // texts of a large result are a few dozen bytes each.
  std::vector<std::uint32_t> ends_;
};

}  // namespace edhost

#endif
