// Node records as the tests write them: a name, a position and a colour.
#pragma once

#include "graph/node_table.h"

#include <cstring>
#include <string>

// A record named `name` (at most 255 bytes) at (x, y, z), coloured by the levels `red`,
// `green` and `blue` out of 255 as the placement colours a node; black unless given.
inline NodeRecord Node(const std::string& name, float x, float y, float z, int red = 0,
                       int green = 0, int blue = 0) {
  NodeRecord record = {};
  record.x = x;
  record.y = y;
  record.z = z;
  record.red = static_cast<float>(red / 255.0);
  record.green = static_cast<float>(green / 255.0);
  record.blue = static_cast<float>(blue / 255.0);
  std::memcpy(record.name, name.c_str(), name.size() + 1);
  return record;
}
