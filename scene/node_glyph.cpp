#include "scene/node_glyph.h"

#include "scene/add_prop.h"

#include <vtkActor.h>
#include <vtkNew.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkTextSource.h>

NodeGlyphProps AddNodeGlyph(vtkRenderer* renderer, const NodeRecord& node) {
  // The sphere: placed by its source's centre; its actor stays at the origin.
  vtkNew<vtkSphereSource> sphere;
  sphere->SetCenter(node.x, node.y, node.z);
  sphere->SetThetaResolution(SphereResolution);
  sphere->SetPhiResolution(SphereResolution);
  sphere->SetRadius(SphereRadius);

  vtkNew<vtkPolyDataMapper> sphereMapper;
  sphereMapper->SetInputConnection(sphere->GetOutputPort());
  MakeStatic(sphere, sphereMapper);

  vtkNew<vtkActor> sphereActor;
  sphereActor->SetMapper(sphereMapper);
  sphereActor->GetProperty()->SetColor(node.red, node.green, node.blue);
  AddOpaqueActor(renderer, sphereActor);

  // The label: the text source's defaults (white on a black backing) whatever the node's
  // colour, scaled down and moved beside the sphere by the actor.
  vtkNew<vtkTextSource> label;
  label->SetText(node.name);

  vtkNew<vtkPolyDataMapper> labelMapper;
  labelMapper->SetInputConnection(label->GetOutputPort());
  MakeStatic(label, labelMapper);

  vtkNew<vtkActor> labelActor;
  labelActor->SetMapper(labelMapper);
  labelActor->SetScale(LabelScale, LabelScale, LabelScale);
  labelActor->AddPosition(static_cast<float>(node.x + LabelOffset), node.y, node.z);
  AddOpaqueActor(renderer, labelActor);
  return {sphereActor, labelActor};
}
