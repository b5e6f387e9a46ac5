#include "layout/placement.h"

#include "layout/random.h"

namespace {

// The nearest float to level / 255. Multiplying by the double 1/255 and rounding to float
// gives it for every level from 0 to 255, with 0 and 255 exactly 0.0 and 1.0.
float ColourChannel(int level) {
  return static_cast<float>(level * (1.0 / 255.0));
}

} // namespace

void PlaceNode(NodeRecord& record) {
  record.x = static_cast<float>(RandomInt(GridLow, GridHigh));
  record.y = static_cast<float>(RandomInt(GridLow, GridHigh));
  record.z = static_cast<float>(RandomInt(GridLow, GridHigh));
  record.red = ColourChannel(RandomInt(0, 255));
  record.green = ColourChannel(RandomInt(0, 255));
  record.blue = ColourChannel(RandomInt(0, 255));
}
