#include "snapshot/scene_export.h"

#include "app/viewer_settings.h"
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
#include <vtk_jsoncpp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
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

// Writes the toolkit's glTF text to `path` with every material drawn from both sides. The
// toolkit draws both faces of every polygon, and the viewer keeps that default; a glTF viewer
// draws only the front of a material that does not say otherwise. The labels' letters face
// away from the camera of the first frame, so without this they would not be seen.
bool WriteDrawnFromBothSides(std::string text, const std::string& path, std::string* error) {
  Json::Value scene;
  std::string problem;
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &scene, &problem)) {
    *error = "the toolkit's glTF text does not read back: " + problem;
    return false;
  }
  std::string().swap(text); // a large scene's text is no longer needed
  for (Json::Value& material : scene["materials"])
    material["doubleSided"] = true;

  Json::StreamWriterBuilder style;
  style["indentation"] = "   ";
  std::unique_ptr<Json::StreamWriter> writer(style.newStreamWriter());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  writer->write(scene, &file);
  file.close();
  if (!file) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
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
  window->SetSize(WindowSize[0], WindowSize[1]);
  NameNormalsForGltf(renderer);

  vtkNew<vtkGLTFExporter> exporter;
  exporter->SetRenderWindow(window);
  exporter->InlineDataOn();
  exporter->SaveNormalOn();
  return WriteDrawnFromBothSides(exporter->WriteToString(), path, error);
}
