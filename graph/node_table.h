// The node table: what the viewer knows about each node while the scene is built.
#pragma once

#include <cstdint>

// Room for the longest name one line read delivers (255 bytes) and its NUL.
constexpr int NodeNameSize = 256;

// One node. Position and colour are single precision on purpose: they are what the report
// prints and what the toolkit receives, so every consumer sees the same values.
struct NodeRecord {
  float x;
  float y;
  float z;
  float red;
  float green;
  float blue;
  char name[NodeNameSize]; // NUL-terminated bytes; whatever follows the NUL means nothing
};

// The records of every node, contiguous and in file order. It lives only while the graph
// file is loaded; nothing keeps a pointer into it afterwards.
struct NodeTable {
  NodeRecord* records;
  int32_t count;
};

// What FindNode returns when no record carries the wanted name.
constexpr int32_t NotFound = -1;

// Creates a table of `count` records, or an empty one when `count` is zero or less.
// Returns false, with an empty table, when the memory for that many records cannot be had:
// the count comes from the file, so it may be far larger than the machine can hold.
bool CreateNodeTable(NodeTable* table, int32_t count);

// Releases the records and leaves the table empty.
void ReleaseNodeTable(NodeTable* table);

// Returns the index of the first of the `count` records at `records` whose name equals
// `name` byte for byte, or NotFound. Exact on purpose: no case folding, no trimming, no
// locale, so a name with a trailing blank or carriage return is a different node. The first
// match wins, so among duplicates the node listed first in the file is the one edges attach
// to.
int32_t FindNode(const NodeRecord* records, const char* name, int32_t count);
