// Where each node sits and what colour it has.
#pragma once

#include "graph/node_table.h"

#include <cstdint>

// The grid the layout draws from: the whole numbers from GridLow to GridHigh on each axis,
// 21 × 21 × 21 points.
constexpr int GridLow = -10;
constexpr int GridHigh = 10;
constexpr int GridSide = GridHigh - GridLow + 1;
constexpr int64_t GridPoints = int64_t(GridSide) * GridSide * GridSide;

// Puts the node on a random point of the integer grid from -10 to 10 on each axis and gives
// it a random colour of 256 levels per channel (k / 255). Draws exactly six generator
// outputs, in the order x, y, z, red, green, blue, so node i of a file always takes outputs
// 6i+1 to 6i+6 after seeding: the layout follows from the seed and the node count alone.
// Leaves the name alone.
void PlaceNode(NodeRecord& record);
