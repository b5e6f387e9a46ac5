/*
 * Estimates the sharing nodes from the count alone, or replays the seeded layout and tallies them
 * point by point.
 */
#include "layout/grid_sharing.h"

#include "layout/random.h"

#include <cmath>
#include <vector>

double ExpectedSharingNodes(int64_t nodes) {
  if (nodes < 2)
    return 0;
  // The chance that all other nodes miss this one's point: 9260/9261 for two nodes.
  double alone = std::pow(1.0 - 1.0 / double(GridPoints), double(nodes - 1));
  return double(nodes) * (1.0 - alone);
}

int64_t SharingNodes(uint32_t seed, int64_t nodes) {
  // One count per point, so the memory stays the same whatever the number of nodes.
  std::vector<int64_t> onPoint(size_t(GridPoints), 0);
  SeedRandom(seed);
  NodeRecord record = {};
  for (int64_t node = 0; node < nodes; ++node) {
    PlaceNode(record);
    // Shifted to 0..20, the coordinates act as base-21 digits: (10, 10, 10) gives slot 9260, the
    // last.
    int x = int(record.x) - GridLow, y = int(record.y) - GridLow, z = int(record.z) - GridLow;
    ++onPoint[size_t((x * GridSide + y) * GridSide + z)];
  }
  int64_t sharing = 0;
  for (int64_t count : onPoint)
    if (count > 1)
      sharing += count;
  return sharing;
}
