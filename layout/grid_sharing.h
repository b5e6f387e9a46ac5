// How many nodes share a grid point with another node: the layout puts every node on one of
// the grid's points at random and never spreads them apart, so in a large graph some spheres
// sit inside others and hide them. The converter and the snapshot say so.
#pragma once

#include "layout/placement.h"

#include <cstdint>

// The number of nodes of a graph of `nodes` expected to share their point with at least one
// other node, each point being equally likely: nodes × (1 - (1 - 1/points)^(nodes - 1)). What
// a graph of that size will show before its layout is drawn, as the converter needs it.
double ExpectedSharingNodes(int64_t nodes);

// The number of the first `nodes` nodes that share their point with at least one other, in
// the layout the viewer draws when seeded with `seed` (the layout follows from the seed and
// the node count alone). Reseeds the generator and draws six outputs per node.
int64_t SharingNodes(uint32_t seed, int64_t nodes);
