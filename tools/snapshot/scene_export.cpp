#include "scene_export.h"

#include "graph/scene_loader.h"
#include "layout/random.h"

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkDataArray.h>
#include <vtkGLTFExporter.h>
#include <vtkMapper.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace {

// Runs the load with the working directory in `folder` and descriptor 1 on
// `reportDescriptor`, and puts both back afterwards.
bool LoadIn(const std::string& folder, int reportDescriptor, vtkRenderer* renderer,
            std::string* error) {
  int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int savedOutput = dup(1);
  if (here < 0 || savedOutput < 0 || chdir(folder.c_str()) != 0) {
    *error = "cannot enter " + folder + ": " + std::strerror(errno);
    if (here >= 0)
      close(here);
    if (savedOutput >= 0)
      close(savedOutput);
    return false;
  }
  dup2(reportDescriptor, 1);
  LoadScene(renderer);
  dup2(savedOutput, 1);
  close(savedOutput);
  bool back = fchdir(here) == 0;
  close(here);
  if (!back)
    *error = std::string("cannot return to the working directory: ") + std::strerror(errno);
  return back;
}

// The exporter writes a point array only under the name glTF gives it. The spheres' normals
// go out as NORMAL, so that a glTF viewer shades them smooth as the toolkit does instead of
// as facets. Only the copy in this process is renamed; the normals stay the data's normals.
void NameNormalsForGltf(vtkRenderer* renderer) {
  vtkActorCollection* actors = renderer->GetActors();
  actors->InitTraversal();
  while (vtkActor* actor = actors->GetNextActor()) {
    auto* data =
        vtkPolyData::SafeDownCast(actor->GetMapper() ? actor->GetMapper()->GetInput() : nullptr);
    if (data != nullptr && data->GetPointData()->GetNormals() != nullptr)
      data->GetPointData()->GetNormals()->SetName("NORMAL");
  }
}

} // namespace

bool ExportSceneAsGltf(const std::string& folder, uint32_t seed, const std::string& path,
                       int reportDescriptor, std::string* error) {
  vtkNew<vtkRenderer> renderer;
  SeedRandom(seed);
  if (!LoadIn(folder, reportDescriptor, renderer, error))
    return false;
  // The camera as the viewer fits it for its first frame, and the window's shape, which the
  // exported camera takes its aspect from. The window is never shown, so no display is used.
  renderer->GetActiveCamera();
  renderer->ResetCamera();
  vtkNew<vtkRenderWindow> window;
  window->AddRenderer(renderer);
  window->SetSize(1000, 1000);
  NameNormalsForGltf(renderer);

  vtkNew<vtkGLTFExporter> exporter;
  exporter->SetRenderWindow(window);
  exporter->InlineDataOn();
  exporter->SaveNormalOn();
  std::string text = exporter->WriteToString();

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}
