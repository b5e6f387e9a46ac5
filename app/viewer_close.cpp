#include "app/viewer_close.h"

#include "app/display_x11.h"

#include <vtkCallbackCommand.h>
#include <vtkCommand.h>
#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkOpenGLVertexBufferObject.h>
#include <vtkOpenGLVertexBufferObjectCache.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <map>
#include <type_traits>

namespace {

// The cache has no operation that empties it, and its map is protected. A type derived from
// it may name the map through a pointer to member, which the compiler checks against the
// installed headers: if the toolkit renames the map or changes what it holds, this stops the
// build rather than leave a close that leaks or crashes.
struct BufferCacheMap : vtkOpenGLVertexBufferObjectCache {
  using Map = std::map<vtkDataArray*, vtkOpenGLVertexBufferObject*>;
  static Map& Of(vtkOpenGLVertexBufferObjectCache* cache) {
    constexpr auto member = &BufferCacheMap::MappedVBOs;
    static_assert(std::is_same_v<decltype(member), Map vtkOpenGLVertexBufferObjectCache::*const>,
                  "the toolkit's buffer cache no longer maps data arrays to buffers");
    return cache->*member;
  }
};

} // namespace

void EmptyBufferCache(vtkRenderWindow* window) {
  auto* openGLWindow = vtkOpenGLRenderWindow::SafeDownCast(window);
  if (openGLWindow == nullptr)
    return;
  vtkOpenGLVertexBufferObjectCache* cache = openGLWindow->GetVBOCache();
  BufferCacheMap::Map& buffers = BufferCacheMap::Of(cache);
  for (const auto& [array, buffer] : buffers) {
    buffer->SetCache(nullptr); // drops the buffer's reference to the cache
    array->UnRegister(cache);  // the reference the cache took when it made the buffer
  }
  buffers.clear();
}

namespace {

void EndViewerLoop(vtkObject* caller, unsigned long, void* window, void*) {
  HideWindow(static_cast<vtkRenderWindow*>(window));
  EmptyBufferCache(static_cast<vtkRenderWindow*>(window));
  static_cast<vtkRenderWindowInteractor*>(caller)->TerminateApp();
}

} // namespace

void ObserveViewerExit(vtkRenderWindowInteractor* interactor, vtkRenderWindow* window) {
  vtkNew<vtkCallbackCommand> exit;
  exit->SetCallback(EndViewerLoop);
  exit->SetClientData(window);
  interactor->AddObserver(vtkCommand::ExitEvent, exit);
}

void ReleaseViewer(vtkRenderer* renderer, vtkRenderWindow* window,
                   vtkRenderWindowInteractor* interactor) {
  EmptyBufferCache(window);
  renderer->Delete();
  window->Delete();
  interactor->Delete();
}
