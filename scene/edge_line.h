// How an edge looks: a line between two node centres in the source's colour.
#pragma once

#include "graph/node_table.h"

class vtkActor;
class vtkRenderer;
struct ReportStream;

// Adds one line prop from `source`'s centre to `destination`'s centre, coloured as
// `source`, so the colour is what shows an edge's direction. Writes the source line, then
// the destination line, of the report: to standard output's report stream, or to `report`.
// The two records may be the same node. Returns the prop, which the renderer owns.
vtkActor* AddEdgeLine(vtkRenderer* renderer, const NodeRecord& source,
                      const NodeRecord& destination);
vtkActor* AddEdgeLine(vtkRenderer* renderer, const NodeRecord& source,
                      const NodeRecord& destination, ReportStream* report);
