// The viewer's fixed window settings, shared with what stands in for its window (the
// benchmark's floor, and the background of the snapshot's page) so that they cannot drift
// from it.
#pragma once

constexpr float BackgroundColour[3] = {0.1f, 0.2f, 0.4f};
constexpr int WindowSize[2] = {1000, 1000};
