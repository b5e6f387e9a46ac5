#include "scene/edge_line.h"

#include "report/report_lines.h"
#include "report/report_stream.h"
#include "scene/add_prop.h"

#include <vtkActor.h>
#include <vtkLineSource.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

vtkActor* AddEdgeLine(vtkRenderer* renderer, const NodeRecord& source,
                      const NodeRecord& destination) {
  return AddEdgeLine(renderer, source, destination, StandardReport());
}

vtkActor* AddEdgeLine(vtkRenderer* renderer, const NodeRecord& source,
                      const NodeRecord& destination, ReportStream* report) {
  vtkNew<vtkActor> actor;
  vtkNew<vtkLineSource> line;

  line->SetPoint1(source.x, source.y, source.z);
  actor->GetProperty()->SetColor(source.red, source.green, source.blue);
  WriteNodeLine(report, "Source = ", source);

  line->SetPoint2(destination.x, destination.y, destination.z);
  WriteNodeLine(report, "Dest = ", destination);

  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(line->GetOutputPort());
  MakeStatic(line, mapper);
  // The line source also gives its points texture coordinates, which nothing here uses: no
  // prop has a texture. Left in, each edge would cost the window one more vertex buffer, a
  // third of all the scene's buffers, for the same pixels.
  line->GetOutput()->GetPointData()->SetTCoords(nullptr);
  actor->SetMapper(mapper);
  AddOpaqueActor(renderer, actor);
  return actor;
}
