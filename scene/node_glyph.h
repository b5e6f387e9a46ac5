// How a node looks: a sphere in its colour, and its name as small 3D text beside it.
#pragma once

#include "graph/node_table.h"

class vtkActor;
class vtkRenderer;

constexpr double SphereRadius = 1.0;
constexpr int SphereResolution = 16; // theta and phi alike
constexpr double LabelScale = 0.05;  // on every axis
constexpr double LabelOffset = 0.5;  // the label starts this far from the centre along +x

// The two props AddNodeGlyph adds, both owned by the renderer.
struct NodeGlyphProps {
  vtkActor* sphere;
  vtkActor* label;
};

// Adds two props for `node` to `renderer`: first the sphere, centred on the node through its
// source, then the label, placed through its actor's transform. Each has its own source,
// mapper and actor, owned by the renderer from then on; the label's text source keeps its
// own copy of the name, because the node table is gone before the first frame. Returns the
// two props, so that a caller that reads them back (the snapshot's export) need not know how
// many props a node makes or where they sit among the renderer's.
NodeGlyphProps AddNodeGlyph(vtkRenderer* renderer, const NodeRecord& node);
