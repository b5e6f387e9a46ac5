// The index of each distinct string among those kept, found in one flat array: the converter
// looks up each part of every request by its text, and a node-based hash map cost a chain of
// cache misses a lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace referers {

class StringIds {
public:
  // The index of `text` in `strings`, to which it is appended when it is new. Every call is
  // given the same vector, and only this adds to it.
  uint32_t Intern(std::string_view text, std::vector<std::string>* strings) {
    if ((count_ + 1) * 4 > slots_.size() * 3)
      Grow();
    uint32_t fragment = Fragment(text);
    size_t at = Place(text, fragment, *strings);
    if (slots_[at] != 0)
      return static_cast<uint32_t>(slots_[at]) - 1;
    uint32_t index = static_cast<uint32_t>(strings->size());
    strings->emplace_back(text);
    slots_[at] = uint64_t(fragment) << 32 | (index + 1);
    ++count_;
    return index;
  }

  // The index of `text` in `strings`; UINT32_MAX when it was never interned.
  uint32_t Find(std::string_view text, const std::vector<std::string>& strings) const {
    if (slots_.empty())
      return UINT32_MAX;
    size_t at = Place(text, Fragment(text), strings);
    return slots_[at] != 0 ? static_cast<uint32_t>(slots_[at]) - 1 : UINT32_MAX;
  }

  // Forgets every index and gives back the memory.
  void clear() {
    std::vector<uint64_t>().swap(slots_);
    count_ = 0;
  }

private:
  // Half of the string's hash: where its probe starts, and what a slot is compared by
  // before the strings are.
  static uint32_t Fragment(std::string_view text) {
    uint64_t hash = std::hash<std::string_view>()(text);
    return static_cast<uint32_t>(hash ^ hash >> 32);
  }

  // The slot that holds `text`, or the free one where it goes (the table is never full).
  size_t Place(std::string_view text, uint32_t fragment,
               const std::vector<std::string>& strings) const {
    size_t mask = slots_.size() - 1;
    for (size_t at = fragment & mask;; at = (at + 1) & mask) {
      uint64_t slot = slots_[at];
      if (slot == 0 || (slot >> 32 == fragment && strings[static_cast<uint32_t>(slot) - 1] == text))
        return at;
    }
  }

  // Twice the slots (a power of two, 16 at first): each placed again by its fragment.
  void Grow() {
    std::vector<uint64_t> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, 0);
    size_t mask = slots_.size() - 1;
    for (uint64_t slot : old)
      if (slot != 0) {
        size_t at = (slot >> 32) & mask;
        while (slots_[at] != 0)
          at = (at + 1) & mask;
        slots_[at] = slot;
      }
  }

  std::vector<uint64_t> slots_; // fragment << 32 | index + 1; 0 for a free slot
  size_t count_ = 0;
};

} // namespace referers
