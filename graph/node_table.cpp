#include "graph/node_table.h"

#include <cstring>
#include <new>

bool CreateNodeTable(NodeTable* table, int32_t count) {
  table->records = nullptr;
  table->count = 0;
  if (count <= 0)
    return true;
  // Plain records need no initialization: each is filled in full during its node's step.
  table->records = new (std::nothrow) NodeRecord[static_cast<size_t>(count)];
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

// Whether two NUL-terminated names are the same bytes. Compares byte by byte and stops at the
// first difference, which for the names of one site's pages is usually within the first few
// bytes: inline, that is several times faster than a call of strcmp per record, and the scan
// makes one comparison per record for every edge name.
inline bool SameName(const char* a, const char* b) {
  while (*a == *b) {
    if (*a == '\0')
      return true;
    ++a;
    ++b;
  }
  return false;
}

} // namespace

int32_t FindNode(const NodeRecord* table, const char* name, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (SameName(table[i].name, name))
      return i;
  }
  return NotFound;
}
