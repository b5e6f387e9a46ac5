// The colour behind the scene: the viewer's window is cleared to it, and the snapshot's page
// draws the same scene on it, so that the two show the same picture.
#pragma once

constexpr float BackgroundColour[3] = {0.1f, 0.2f, 0.4f};
