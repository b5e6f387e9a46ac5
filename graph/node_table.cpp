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

int32_t FindNode(const NodeRecord* table, const char* name, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // strcmp stops at the first byte that differs and never looks past either NUL.
    if (std::strcmp(table[i].name, name) == 0)
      return i;
  }
  return NotFound;
}
