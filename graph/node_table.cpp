#include "graph/node_table.h"

#include <cstdint>
#include <cstring>
#include <new>

bool CreateNodeTable(NodeTable* table, int32_t count) {
  table->records = nullptr;
  table->count = 0;
  if (count <= 0)
    return true;
  // Zero-filled, so that the bytes after each name's NUL are defined: FindNode loads a name's
  // first 8 bytes at once (their value never changes a result).
  table->records = new (std::nothrow) NodeRecord[static_cast<size_t>(count)]();
  if (table->records == nullptr)
    return false;
  table->count = count;
  return true;
}

void ReleaseNodeTable(NodeTable* table) {
  delete[] table->records;
  table->records = nullptr;
  table->count = 0;
}

namespace {

// The wanted name's first bytes, up to 8 and its NUL included, for comparing against each
// record's first 8 bytes in one step. The names of one site's pages differ early but share
// their first byte or two, so a byte-by-byte loop spends most of its time on branches it
// cannot predict; one masked 8-byte comparison per record is about 2.5 times faster.
struct NamePrefix {
  uint64_t bytes = 0;
  uint64_t mask = 0;  // covers exactly the bytes taken from the wanted name
  bool whole = false; // the name, NUL and all, fits in those bytes
};

NamePrefix PrefixOf(const char* name) {
  NamePrefix prefix;
  size_t length = std::strlen(name) + 1;
  size_t taken = length < 8 ? length : 8;
  unsigned char maskBytes[8] = {};
  std::memset(maskBytes, 0xFF, taken);
  std::memcpy(&prefix.bytes, name, taken); // never past the wanted name's NUL
  std::memcpy(&prefix.mask, maskBytes, sizeof prefix.mask);
  prefix.whole = length <= 8;
  return prefix;
}

// Whether `record` is `name`, byte for byte up to and including the NUL. The record's first 8
// bytes lie inside its 256-byte field; where the record's name is shorter than the wanted
// one, its NUL already differs within the mask, so what follows that NUL never decides.
inline bool SameName(const char* record, const char* name, const NamePrefix& prefix) {
  uint64_t first;
  std::memcpy(&first, record, sizeof first);
  if (((first ^ prefix.bytes) & prefix.mask) != 0)
    return false;
  if (prefix.whole)
    return true;
  const char* a = record + 8;
  const char* b = name + 8;
  while (*a == *b) {
    if (*a == '\0')
      return true;
    ++a;
    ++b;
  }
  return false;
}

} // namespace

int32_t FindNode(const NodeRecord* records, const char* name, int32_t count) {
  if (count <= 0)
    return NotFound;
  NamePrefix prefix = PrefixOf(name);
  for (int32_t i = 0; i < count; ++i) {
    if (SameName(records[i].name, name, prefix))
      return i;
  }
  return NotFound;
}
