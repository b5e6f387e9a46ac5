// A count for each distinct key, in one flat array: what the converter's tables of edges and
// of pending requests hold by the hundreds of thousands. A node-based hash map costs an
// allocation and a cache miss a key; here a key and its count lie side by side, found by
// linear probing from the key's hash.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>
#include <vector>

namespace referers {

// The memory of a large table, in pages of its own, and for the largest in pages of 2 MB where
// the kernel has them: each count found in a table of many megabytes is at a place of its own,
// and with pages of 4 KB nearly every one costs a walk of the page tables (a long one in a
// virtual machine). Pages of 2 MB cost more the first time they are touched, though: on the
// virtual machines measured, memory given back to the host is backed again a 2 MB page at a
// time, about 2.5 ms a megabyte against 0.5 ms in pages of 4 KB, and a table of a few megabytes
// (a part of a log, a shard of its rows) is filled about once and looked up too few times for
// the walks saved to pay for it. Small tables come from the heap as usual.
template <typename T> struct LargeTableAllocator {
  using value_type = T;
  static constexpr size_t HugePage = 2u << 20;
  static constexpr size_t Large = 4u << 20; // from here on, pages of their own
  static constexpr size_t Huge = 32u << 20; // from here on, pages of 2 MB

  LargeTableAllocator() = default;
  template <typename U> LargeTableAllocator(const LargeTableAllocator<U>&) {}

  // Room for `count` values: an anonymous mapping, rounded up to whole huge pages and placed
  // at a multiple of one, for a large table (in huge pages from `Huge` on); the heap's for a
  // small one.
  T* allocate(size_t count) {
    size_t bytes = count * sizeof(T);
    if (bytes < Large)
      return static_cast<T*>(::operator new(bytes));
    size_t rounded = Rounded(bytes);
    void* mapped = mmap(nullptr, rounded + HugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
      throw std::bad_alloc();
    // The mapping's ends short of the huge pages inside it are given back.
    uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
    uintptr_t aligned = (start + HugePage - 1) & ~uintptr_t(HugePage - 1);
    if (aligned > start)
      munmap(mapped, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + rounded), start + HugePage - aligned);
    // Only a hint: where the kernel has no huge pages, the mapping works as it is.
    if (rounded >= Huge)
      madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<T*>(aligned);
  }

  // Gives back what allocate gave for `count` values.
  void deallocate(T* values, size_t count) {
    size_t bytes = count * sizeof(T);
    if (bytes < Large)
      ::operator delete(values);
    else
      munmap(values, Rounded(bytes));
  }

  template <typename U> bool operator==(const LargeTableAllocator<U>&) const { return true; }
  template <typename U> bool operator!=(const LargeTableAllocator<U>&) const { return false; }

private:
  static size_t Rounded(size_t bytes) { return (bytes + HugePage - 1) & ~(HugePage - 1); }
};

// `Traits` gives `static size_t Hash(const Key&)` and `static Key Empty()`, a key that is
// never counted (it marks a free slot). Iteration goes in slot order, which depends on the
// keys and the table's size: callers that write what they iterate sort it first.
template <typename Key, typename Traits> class FlatCounts {
public:
  using value_type = std::pair<Key, int64_t>;

  // Iterates the counted keys, as pairs of key and count (.first, .second).
  template <typename Slot> class Iterator {
  public:
    Iterator(Slot* at, Slot* end) : at_(at), end_(end) { SkipFree(); }
    Slot& operator*() const { return *at_; }
    Slot* operator->() const { return at_; }
    Iterator& operator++() {
      ++at_;
      SkipFree();
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    bool operator!=(const Iterator& other) const { return at_ != other.at_; }

  private:
    void SkipFree() {
      while (at_ != end_ && at_->first == Traits::Empty())
        ++at_;
    }
    Slot* at_;
    Slot* end_;
  };
  using iterator = Iterator<value_type>;
  using const_iterator = Iterator<const value_type>;

  // The count of `key`, 0 when it is new (as std::unordered_map's operator[]). The reference
  // holds until the next key is added.
  int64_t& operator[](const Key& key) {
    if ((size_ + 1) * 4 > slots_.size() * 3)
      Grow();
    value_type& slot = slots_[Place(key)];
    if (slot.first == Traits::Empty()) {
      slot.first = key;
      ++size_;
    }
    return slot.second;
  }

  // The count of `key`; 0 when it was never counted.
  int64_t Count(const Key& key) const {
    if (slots_.empty())
      return 0;
    const value_type& slot = slots_[Place(key)];
    return slot.first == Traits::Empty() ? 0 : slot.second;
  }

  // Starts bringing the slot where a lookup of `key` begins into the cache, for a caller that
  // knows its next keys a few lookups ahead: each lookup in a table far larger than the cache
  // otherwise waits for memory in turn. Only a hint: nothing changes.
  void Prefetch(const Key& key) const {
    if (slots_.empty())
      return;
    const value_type* slot = &slots_[Traits::Hash(key) & (slots_.size() - 1)];
    __builtin_prefetch(slot);
    // GCC 12 takes a function whose only effect is a prefetch for one without effects, and
    // drops every call to it once inlined: the empty statement, which it must keep, takes
    // the slot, and so keeps the prefetch too.
    asm volatile("" : : "r"(slot));
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Room for `keys` keys in all, made at once rather than by doubling as they come.
  void reserve(size_t keys) {
    size_t slots = slots_.empty() ? 16 : slots_.size();
    while (keys * 4 > slots * 3)
      slots *= 2;
    if (slots != slots_.size())
      Rebuild(slots);
  }

  // Forgets every key and gives back the memory.
  void clear() {
    Slots().swap(slots_);
    size_ = 0;
  }

  // Forgets every key and keeps the memory, for as many keys again: writing a free mark in
  // every slot costs less than new memory, which the system hands out a page fault at a time.
  void ClearKeepingRoom() {
    std::fill(slots_.begin(), slots_.end(), value_type(Traits::Empty(), 0));
    size_ = 0;
  }

  iterator begin() { return iterator(slots_.data(), slots_.data() + slots_.size()); }
  iterator end() { return iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size()); }
  const_iterator begin() const {
    return const_iterator(slots_.data(), slots_.data() + slots_.size());
  }
  const_iterator end() const {
    return const_iterator(slots_.data() + slots_.size(), slots_.data() + slots_.size());
  }

private:
  // The slot that holds `key`, or the free one where it goes. The table is never full (it
  // grows at three quarters), so the probe ends.
  size_t Place(const Key& key) const {
    size_t mask = slots_.size() - 1;
    size_t at = Traits::Hash(key) & mask;
    while (!(slots_[at].first == key) && !(slots_[at].first == Traits::Empty()))
      at = (at + 1) & mask;
    return at;
  }

  // Twice the slots (a power of two, 16 at first), each key placed again.
  void Grow() { Rebuild(slots_.empty() ? 16 : slots_.size() * 2); }

  // `slots` slots (a power of two), each key placed again.
  void Rebuild(size_t slots) {
    Slots old;
    old.swap(slots_);
    slots_.assign(slots, value_type(Traits::Empty(), 0));
    for (const value_type& slot : old)
      if (!(slot.first == Traits::Empty()))
        slots_[Place(slot.first)] = slot;
  }

  using Slots = std::vector<value_type, LargeTableAllocator<value_type>>;
  Slots slots_;
  size_t size_ = 0;
};

// The mixing step of SplitMix64: every bit of `value` moves every bit of the hash, so that
// keys that differ in their high bits alone (as source << 32 | destination) spread over a
// table indexed by its low bits.
inline uint64_t MixBits(uint64_t value) {
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

} // namespace referers
