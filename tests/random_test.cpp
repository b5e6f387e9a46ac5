// The generator, its mapping to a range, the placement of nodes, and the nodes that share a
// grid point.
#include "layout/grid_sharing.h"
#include "layout/placement.h"
#include "layout/random.h"

#include <array>
#include <gtest/gtest.h>
#include <map>

namespace {

// The seed after which the `step`-th output (counted from 1) is `output`. The generator's
// step can be run backwards, since its multiplier 214013 is odd and so has an inverse.
uint32_t SeedFor(int output, int step = 1) {
  uint32_t inverse = 1;
  for (int i = 0; i < 5; ++i) // Newton's iteration doubles the correct low bits each time
    inverse *= 2u - 214013u * inverse;
  uint32_t state = static_cast<uint32_t>(output) << 16;
  for (int i = 0; i < step; ++i)
    state = (state - 2531011u) * inverse;
  return state;
}

TEST(NextRandom, KnownSequences) {
  struct {
    uint32_t seed;
    int outputs[6];
  } cases[] = {
      {1, {41, 18467, 6334, 26500, 19169, 15724}},
      {0, {38, 7719, 21238, 2437, 8855, 11797}},
      // The state's top bit is set in most of these steps: only the output's 15-bit mask
      // keeps them below 32768, and makes a seed that differs from 0 in that bit alone give
      // the same outputs.
      {0x80000000u, {38, 7719, 21238, 2437, 8855, 11797}},
      {0x7FFFFFFFu, {35, 29739, 3374, 11141, 31308, 7870}},
  };
  for (const auto& c : cases) {
    SeedRandom(c.seed);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(NextRandom(), c.outputs[i]) << "seed " << c.seed << ", output " << i + 1;
  }
}

TEST(RandomInt, MapsOneOutputToTheRange) {
  struct {
    int output, low, high, value;
  } cases[] = {
      {127, 0, 255, 0},     {128, 0, 255, 1},    {32767, 0, 255, 255}, {0, -10, 10, -10},
      {1560, -10, 10, -10}, {1561, -10, 10, -9}, {31207, -10, 10, 9},  {31208, -10, 10, 10},
      {32767, -10, 10, 10}, {16384, -10, 10, 0},
  };
  for (const auto& c : cases) {
    SeedRandom(SeedFor(c.output));
    EXPECT_EQ(RandomInt(c.low, c.high), c.value)
        << "output " << c.output << " into " << c.low << ".." << c.high;
  }
}

TEST(RandomInt, UsesExactlyOneOutput) {
  SeedRandom(1);
  RandomInt(-10, 10);
  EXPECT_EQ(NextRandom(), 18467);
}

struct PlacementCase {
  uint32_t seed;
  int node; // counted from 0
  float x, y, z;
  int red, green, blue; // levels out of 255
};

TEST(PlaceNode, KnownLayouts) {
  const PlacementCase cases[] = {
      {1, 0, -10, 1, -6, 207, 149, 122},
      {1, 1, -3, 8, 7, 191, 44, 219}, // outputs 7 to 12: each node draws exactly six
      {0, 0, -10, -6, 3, 19, 69, 92},
  };
  for (const PlacementCase& c : cases) {
    SeedRandom(c.seed);
    NodeRecord record;
    for (int i = 0; i <= c.node; ++i)
      PlaceNode(record);
    std::string which = "seed " + std::to_string(c.seed) + ", node " + std::to_string(c.node);
    EXPECT_EQ(record.x, c.x) << which;
    EXPECT_EQ(record.y, c.y) << which;
    EXPECT_EQ(record.z, c.z) << which;
    EXPECT_EQ(record.red, static_cast<float>(c.red / 255.0)) << which;
    EXPECT_EQ(record.green, static_cast<float>(c.green / 255.0)) << which;
    EXPECT_EQ(record.blue, static_cast<float>(c.blue / 255.0)) << which;
  }
}

TEST(PlaceNode, ChannelsReachExactlyZeroAndOne) {
  // Red comes from a node's fourth output: 0 gives level 0, 32767 gives level 255.
  struct {
    int output;
    float red;
  } cases[] = {{0, 0.0f}, {127, 0.0f}, {32767, 1.0f}};
  for (const auto& c : cases) {
    SeedRandom(SeedFor(c.output, 4));
    NodeRecord record;
    PlaceNode(record);
    EXPECT_EQ(record.red, c.red) << "output " << c.output;
  }
}

TEST(ExpectedSharingNodes, GrowsWithTheGraphAsChanceHasIt) {
  struct {
    int64_t nodes;
    double expected;
  } cases[] = {
      {0, 0},          {1, 0},
      {2, 2.0 / 9261}, // the second node lands on the first's point once in 9261 graphs
      {150, 2.39},     {1000, 102.3},
      {9261, 5853.9},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(ExpectedSharingNodes(c.nodes), c.expected, 0.05 + c.expected * 0.001)
        << c.nodes << " nodes";
}

TEST(SharingNodes, CountsTheNodesOnAPointWithAnother) {
  struct {
    uint32_t seed;
    int64_t nodes;
  } cases[] = {{1, 0}, {1, 1}, {1, 3}, {0, 150}, {1, 1000}, {1766361600, 1000}, {7, 9262}};
  for (const auto& c : cases) {
    // The same count made from the positions themselves.
    SeedRandom(c.seed);
    std::map<std::array<float, 3>, int64_t> onPoint;
    for (int64_t i = 0; i < c.nodes; ++i) {
      NodeRecord record;
      PlaceNode(record);
      ++onPoint[{record.x, record.y, record.z}];
    }
    int64_t sharing = 0;
    for (const auto& [point, count] : onPoint)
      sharing += count > 1 ? count : 0;
    std::string which = "seed " + std::to_string(c.seed) + ", " + std::to_string(c.nodes);
    EXPECT_EQ(SharingNodes(c.seed, c.nodes), sharing) << which;
    // More nodes than points: some must share (and the count is near what chance gives).
    if (c.nodes > GridPoints) {
      EXPECT_GE(sharing, 2) << which;
    }
    if (c.nodes >= 1000) {
      EXPECT_NEAR(double(sharing), ExpectedSharingNodes(c.nodes),
                  ExpectedSharingNodes(c.nodes) * 0.3)
          << which;
    }
  }
}

} // namespace
