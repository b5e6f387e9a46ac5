#include "scene/add_prop.h"

#include <vtkAlgorithm.h>
#include <vtkMapper.h>
#include <vtkPropCollection.h>
#include <vtkRenderer.h>

void AddNewProp(vtkRenderer* renderer, vtkProp* prop) {
  renderer->GetViewProps()->AddItem(prop);
  prop->AddConsumer(renderer);
}

void MakeStatic(vtkAlgorithm* source, vtkMapper* mapper) {
  source->Update();
  mapper->StaticOn();
}
