/*
 * Sets up actors and mappers for cheap repeated drawing.
 */
#include "scene/add_prop.h"

#include <vtkActor.h>
#include <vtkAlgorithm.h>
#include <vtkMapper.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

void AddOpaqueActor(vtkRenderer* renderer, vtkActor* actor) {
  actor->ForceOpaqueOn();
  renderer->GetViewProps()->AddItem(actor);
  actor->AddConsumer(renderer);
}

void MakeStatic(vtkAlgorithm* source, vtkMapper* mapper) {
  // Must precede StaticOn: a static mapper no longer updates its input.
  source->Update();
  mapper->StaticOn();
}
