// The camera report: on each user event (the u key) the camera's position and focal point.
#pragma once

class vtkCamera;
class vtkRenderWindowInteractor;

// The renderer's active camera. Set once by main after the scene is built and fitted, read
// only by ReportCamera; the renderer owns it.
extern vtkCamera* g_camera;

// Writes the camera position line, then the camera focal point line, of g_camera as it is
// now. Takes the interactor's client data, which it ignores.
void ReportCamera(void* clientData);

// Makes ReportCamera the interactor's user method: an observer of its UserEvent that calls
// it with no client data.
void RegisterCameraReport(vtkRenderWindowInteractor* interactor);
