/*
 * The interactor's user event reaches ReportCamera through an adapter with the signature
 * vtkCallbackCommand expects; g_camera must be set before the first event.
 */
#include "app/camera_report.h"

#include "report/report_lines.h"

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkNew.h>
#include <vtkRenderWindowInteractor.h>

vtkCamera* g_camera = nullptr;

void ReportCamera(void*) {
  double x, y, z;
  g_camera->GetPosition(x, y, z);
  WriteCameraLine("Camera Position: ", x, y, z);
  g_camera->GetFocalPoint(x, y, z);
  WriteCameraLine("Camera Focal Point: ", x, y, z);
}

namespace {

void CallReportCamera(vtkObject*, unsigned long, void*, void*) {
  ReportCamera(nullptr);
}

} // namespace

void RegisterCameraReport(vtkRenderWindowInteractor* interactor) {
  vtkNew<vtkCallbackCommand> userMethod;
  userMethod->SetCallback(CallReportCamera);
  // The observer list takes its own reference, so the command outlives the vtkNew that releases it
  // here.
  interactor->AddObserver(vtkCommand::UserEvent, userMethod);
}
