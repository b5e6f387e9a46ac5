// The viewer's close leans on the toolkit's buffer cache: it empties the cache before the
// window releases its buffers. These checks catch a toolkit whose cache no longer holds what
// the close expects of it, on a real window on the suite's display.
#include <gtest/gtest.h>

#include "app/viewer_close.h"
#include "graph_load.h"
#include "viewer_process.h"

#include <vtkDataArray.h>
#include <vtkNew.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkOpenGLVertexBufferObject.h>
#include <vtkOpenGLVertexBufferObjectCache.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <X11/Xlib.h>

#include <map>

namespace {

// The test's own view of the cache's protected map, checked as the viewer's is.
struct CacheContents : vtkOpenGLVertexBufferObjectCache {
  static const VBOMap& Of(vtkOpenGLVertexBufferObjectCache* cache) {
    return cache->*(&CacheContents::MappedVBOs);
  }
};

TEST(BufferCache, EmptyingItDropsTheOneReferenceItHoldsPerArray) {
  Display* display = XOpenDisplay(TestDisplayName().c_str());
  ASSERT_NE(display, nullptr) << "the suite's virtual display is not running";
  {
    vtkNew<vtkRenderer> renderer;
    LoadGraph("3\na\nb\nc\n2\na\nb\nb\nc\n", renderer);
    vtkNew<vtkRenderWindow> window;
    window->SetDisplayId(display);
    window->AddRenderer(renderer);
    window->SetSize(200, 200);
    window->Render();
    auto* openGLWindow = vtkOpenGLRenderWindow::SafeDownCast(window);
    ASSERT_NE(openGLWindow, nullptr);
    vtkOpenGLVertexBufferObjectCache* cache = openGLWindow->GetVBOCache();

    // Per node: the sphere's points and normals, the label's points and colours. Per edge:
    // its points alone, as nothing draws the line's texture coordinates.
    const auto& buffers = CacheContents::Of(cache);
    EXPECT_EQ(buffers.size(), 3u * 4 + 2);
    std::map<vtkDataArray*, int> referencesBefore;
    for (const auto& entry : buffers)
      referencesBefore[entry.first] = entry.first->GetReferenceCount();
    int cacheReferencesBefore = cache->GetReferenceCount();

    EmptyBufferCache(window);

    EXPECT_TRUE(buffers.empty());
    for (const auto& [array, references] : referencesBefore)
      EXPECT_EQ(array->GetReferenceCount(), references - 1)
          << "the cache must hold exactly one reference to each array it maps";
    EXPECT_EQ(cache->GetReferenceCount(), cacheReferencesBefore - int(referencesBefore.size()))
        << "every buffer must have let go of the cache";

    // The scene still draws, and the window then releases its buffers without the cache.
    window->Render();
    window->Finalize();
  }
  XCloseDisplay(display);
}

} // namespace
