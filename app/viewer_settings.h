// The viewer's fixed window settings, shared with the benchmark's floor, which stands in for its
// window, so that they cannot drift from it. The background is the scene's own, which the
// snapshot's page draws on too.
#pragma once

#include "scene/background.h"

constexpr int WindowSize[2] = {1000, 1000};
