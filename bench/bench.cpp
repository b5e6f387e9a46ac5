// graphview-bench [FRAMES [SIZES | NODES/EDGES...]]: measures the load, the camera fit, the
// first frame, the interactive frames, the peak memory and the close of graphview's scene for
// generated graphs of three sizes (or the first SIZES of them, or the sizes given as
// NODES/EDGES, such as 300/1500), beside the toolkit floor (the same props built from
// precomputed positions and colours, every toolkit setting at its default), and prints one
// table.
//
// Each measurement runs in a child process of its own, so that peak memory and the close are
// those of one scene alone. All run on the display in DISPLAY.
#include "app/display_x11.h"
#include "app/viewer_close.h"
#include "app/viewer_settings.h"
#include "graph/graph_file.h"
#include "graph/scene_loader.h"
#include "layout/random.h"
#include "referers/fnv1a.h"
#include "report/report_lines.h"
#include "report/report_stream.h"
#include "scene/node_glyph.h"

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLineSource.h>
#include <vtkNew.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkTextSource.h>

#include <X11/Xlib.h>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace referers;

namespace {

constexpr uint32_t Seed = 20261222;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ---- Generated graphs --------------------------------------------------------------------

// Writes a graph of `nodes` pages with names like a web site's and `edges` distinct edges
// drawn at random among them.
void WriteGraph(const std::string& path, int nodes, int edges) {
  std::mt19937 random(static_cast<unsigned>(nodes * 7919 + edges));
  const char* sections[] = {"blog", "docs", "news", "products", "support", "about", "shop"};
  std::vector<std::string> names;
  for (int i = 0; i < nodes; ++i) {
    if (i % 25 == 0) {
      names.push_back("https://www.referrer-" + std::to_string(i) + ".example.com/");
    } else {
      std::string name = "/";
      name += sections[random() % 7];
      name += "/" + std::to_string(2020 + random() % 7) + "/" + std::to_string(1 + random() % 12);
      name += "/page-" + std::to_string(i) + ".html";
      names.push_back(name);
    }
  }
  std::ofstream out(path, std::ios::binary);
  out << nodes << "\n";
  for (const std::string& name : names)
    out << name << "\n";
  out << edges << "\n";
  std::uniform_int_distribution<int> pick(0, nodes - 1);
  for (int e = 0; e < edges; ++e)
    out << names[pick(random)] << "\n" << names[pick(random)] << "\n";
}

// ---- The system's own work alone, and the floor's input -------------------------------------

// The loader's reading of the graph file with the report, but without the toolkit props:
// reading, parsing, lookup, placement and the report. Returns the seconds it took.
double MeasureOwnWork() {
  GraphSteps steps;
  steps.node = [](void*, const NodeRecord&) {};
  steps.edge = [](void*, ReportStream* report, const NodeRecord& source,
                  const NodeRecord& destination) {
    WriteNodeLine(report, "Source = ", source);
    WriteNodeLine(report, "Dest = ", destination);
  };
  steps.context = nullptr;
  double start = Now();
  WalkGraphFile(GraphFileName, StandardReport(), steps);
  return Now() - start;
}

struct PlacedNode {
  double x, y, z, red, green, blue;
  std::string name;
};

struct PlacedEdge {
  PlacedNode source, destination;
};

struct PlacedGraph {
  std::vector<PlacedNode> nodes;
  std::vector<PlacedEdge> edges;
};

PlacedNode Placed(const NodeRecord& node) {
  return {node.x, node.y, node.z, node.red, node.green, node.blue, node.name};
}

// The positions, colours and resolved edges that the loader computes, for the floor.
PlacedGraph ReadFloorInput() {
  PlacedGraph graph;
  GraphSteps steps;
  steps.node = [](void* context, const NodeRecord& node) {
    static_cast<PlacedGraph*>(context)->nodes.push_back(Placed(node));
  };
  steps.edge = [](void* context, ReportStream*, const NodeRecord& source,
                  const NodeRecord& destination) {
    static_cast<PlacedGraph*>(context)->edges.push_back({Placed(source), Placed(destination)});
  };
  steps.context = &graph;
  WalkGraphFile(GraphFileName, StandardReport(), steps);
  return graph;
}

// ---- The toolkit floor ---------------------------------------------------------------------

// The same props as the viewer's, each its own source, mapper and actor, all at defaults.
void BuildFloorScene(vtkRenderer* renderer, const PlacedGraph& graph) {
  for (const PlacedNode& node : graph.nodes) {
    vtkNew<vtkSphereSource> sphere;
    sphere->SetCenter(node.x, node.y, node.z);
    sphere->SetThetaResolution(SphereResolution);
    sphere->SetPhiResolution(SphereResolution);
    sphere->SetRadius(SphereRadius);
    vtkNew<vtkPolyDataMapper> sphereMapper;
    sphereMapper->SetInputConnection(sphere->GetOutputPort());
    vtkNew<vtkActor> sphereActor;
    sphereActor->SetMapper(sphereMapper);
    sphereActor->GetProperty()->SetColor(node.red, node.green, node.blue);
    renderer->AddViewProp(sphereActor);

    vtkNew<vtkTextSource> label;
    label->SetText(node.name.c_str());
    vtkNew<vtkPolyDataMapper> labelMapper;
    labelMapper->SetInputConnection(label->GetOutputPort());
    vtkNew<vtkActor> labelActor;
    labelActor->SetMapper(labelMapper);
    labelActor->SetScale(LabelScale, LabelScale, LabelScale);
    labelActor->AddPosition(node.x + LabelOffset, node.y, node.z);
    renderer->AddViewProp(labelActor);
  }
  for (const PlacedEdge& edge : graph.edges) {
    vtkNew<vtkLineSource> line;
    line->SetPoint1(edge.source.x, edge.source.y, edge.source.z);
    line->SetPoint2(edge.destination.x, edge.destination.y, edge.destination.z);
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(line->GetOutputPort());
    vtkNew<vtkActor> actor;
    actor->SetMapper(mapper);
    actor->GetProperty()->SetColor(edge.source.red, edge.source.green, edge.source.blue);
    renderer->AddViewProp(actor);
  }
}

// ---- One measured run, in the child ----------------------------------------------------------

struct Figures {
  double load = 0, own = 0, fit = 0, firstFrame = 0, frame = 0, peakMegabytes = 0;
  double windowGone = 0, processGone = 0;   // the close, timed by the parent
  uint64_t firstPixels = 0, lastPixels = 0; // digests of the first and the last frame
  unsigned long window = 0;                 // the X window, for the parent to watch
};

// A digest of the window's pixels, to show that two scenes look exactly the same.
uint64_t PixelDigest(vtkRenderWindow* window) {
  int* size = window->GetSize();
  unsigned char* pixels = window->GetPixelData(0, 0, size[0] - 1, size[1] - 1, 1);
  uint64_t digest =
      Fnv1a(std::string_view(reinterpret_cast<const char*>(pixels), size_t(size[0]) * size[1] * 3));
  delete[] pixels;
  return digest;
}

struct ViewerObjects {
  vtkRenderer* renderer = nullptr;
  vtkRenderWindow* window = nullptr;
  vtkRenderWindowInteractor* interactor = nullptr;
};

// The viewer's start-up, timed: the load (or the floor's build), the camera fit, the window
// and the first frame, finished.
ViewerObjects ShowScene(bool floor, Figures* figures) {
  PlacedGraph graph;
  if (floor)
    graph = ReadFloorInput(); // before the clock starts
  SeedRandom(Seed);
  double start = Now();
  ViewerObjects viewer;
  viewer.renderer = vtkRenderer::New();
  if (floor)
    BuildFloorScene(viewer.renderer, graph);
  else
    LoadScene(viewer.renderer);
  double loaded = Now();
  viewer.renderer->GetActiveCamera();
  viewer.renderer->ResetCamera();
  double fitted = Now();
  viewer.window = vtkRenderWindow::New();
  viewer.window->AddRenderer(viewer.renderer);
  viewer.interactor = vtkRenderWindowInteractor::New();
  viewer.interactor->SetRenderWindow(viewer.window);
  if (!floor)
    ObserveViewerExit(viewer.interactor, viewer.window); // the floor closes as the toolkit does
  viewer.renderer->SetBackground(BackgroundColour[0], BackgroundColour[1], BackgroundColour[2]);
  viewer.window->SetSize(WindowSize[0], WindowSize[1]);
  if (!ConnectWindowToDisplay(viewer.window))
    std::_Exit(1);
  viewer.window->Render();
  viewer.window->WaitForCompletion();
  figures->load = loaded - start;
  figures->fit = fitted - loaded;
  figures->firstFrame = Now() - start;
  figures->firstPixels = PixelDigest(viewer.window);
  figures->window = reinterpret_cast<unsigned long>(viewer.window->GetGenericWindowId());
  return viewer;
}

// Turns the camera `frames` times by 2 degrees, one render each, and times the mean frame.
void TurnCamera(const ViewerObjects& viewer, int frames, Figures* figures) {
  vtkCamera* camera = viewer.renderer->GetActiveCamera();
  double start = Now();
  for (int i = 0; i < frames; ++i) {
    camera->Azimuth(2);
    viewer.window->Render();
  }
  viewer.window->WaitForCompletion();
  figures->frame = (Now() - start) / frames;
  figures->lastPixels = PixelDigest(viewer.window);
}

// Builds the scene (the viewer's load, or the floor), shows it, turns the camera `frames`
// times and reports the figures on `channel`. When the parent then writes a byte to `go`,
// closes as the viewer does when the user closes the window (the end of the event loop, then
// the viewer's own teardown) and exits, which the parent times.
[[noreturn]] void MeasureInChild(bool floor, int frames, int channel, int go) {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1); // the report goes nowhere, but is still formatted and written
  close(null);
  Figures figures;
  SeedRandom(Seed);
  ViewerObjects viewer = ShowScene(floor, &figures);
  TurnCamera(viewer, frames, &figures);
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  figures.peakMegabytes = usage.ru_maxrss / 1024.0;
  if (!floor) {
    // The best of five, as the shortest run is the one least disturbed by the machine.
    figures.own = 1e9;
    for (int run = 0; run < 5; ++run) {
      SeedRandom(Seed);
      figures.own = std::min(figures.own, MeasureOwnWork());
    }
  }
  char byte;
  if (write(channel, &figures, sizeof figures) != sizeof figures || read(go, &byte, 1) != 1)
    std::_Exit(1);
  viewer.interactor->ExitCallback();
  ReleaseViewer(viewer.renderer, viewer.window, viewer.interactor);
  DisconnectDisplay();
  std::exit(0);
}

// ---- The close, watched from the parent ------------------------------------------------------

// Waits up to `seconds` for the display to have an event to read.
bool WaitForEvent(Display* display, double seconds) {
  if (XPending(display) > 0)
    return true;
  pollfd watched = {ConnectionNumber(display), POLLIN, 0};
  return poll(&watched, 1, static_cast<int>(seconds * 1000)) > 0 && XPending(display) > 0;
}

// Asks the child to close, through `go`, and times the close as the user sees it: until its
// window is off the screen (unmapped or destroyed), then until the process is gone.
bool TimeClose(pid_t child, int go, Figures* figures) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return false;
  XSelectInput(display, figures->window, StructureNotifyMask);
  XSync(display, False);
  double start = Now();
  if (write(go, "c", 1) != 1)
    return false;
  for (bool gone = false; !gone && WaitForEvent(display, 600);) {
    XEvent event;
    XNextEvent(display, &event);
    gone = (event.type == UnmapNotify || event.type == DestroyNotify) &&
           event.xany.window == figures->window;
  }
  figures->windowGone = Now() - start;
  int status = 0;
  waitpid(child, &status, 0);
  figures->processGone = Now() - start;
  XCloseDisplay(display);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Figures Measure(const std::string& folder, bool floor, int frames) {
  int channel[2], go[2];
  if (pipe(channel) != 0 || pipe(go) != 0)
    std::exit(1);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    close(go[1]);
    if (chdir(folder.c_str()) != 0)
      std::_Exit(1);
    MeasureInChild(floor, frames, channel[1], go[0]);
  }
  close(channel[1]);
  close(go[0]);
  Figures figures;
  bool measured = read(channel[0], &figures, sizeof figures) == sizeof figures &&
                  TimeClose(child, go[1], &figures);
  close(channel[0]);
  close(go[1]);
  if (!measured) {
    std::fprintf(stderr, "graphview-bench: a measurement failed (is DISPLAY set?)\n");
    std::exit(1);
  }
  return figures;
}

void PrintSize(int nodes, int edges, const Figures& floor, const Figures& program) {
  bool same = floor.firstPixels == program.firstPixels && floor.lastPixels == program.lastPixels;
  std::printf("| %d / %d floor | %.3f | %.3f | %.3f | %.1f | %.0f | %.3f | %.3f | |\n", nodes,
              edges, floor.load, floor.fit, floor.firstFrame, floor.frame * 1000,
              floor.peakMegabytes, floor.windowGone, floor.processGone);
  std::printf("| %d / %d graphview | %.3f (%.4f, %.1f%%) | %.3f | %.3f | %.1f | %.0f | %.3f | "
              "%.3f | %s |\n",
              nodes, edges, program.load, program.own, 100 * program.own / program.load,
              program.fit, program.firstFrame, program.frame * 1000, program.peakMegabytes,
              program.windowGone, program.processGone, same ? "yes" : "NO");
  std::printf("| %d / %d ratio | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | |\n", nodes,
              edges, program.load / floor.load, program.fit / floor.fit,
              program.firstFrame / floor.firstFrame, program.frame / floor.frame,
              program.peakMegabytes / floor.peakMegabytes, program.windowGone / floor.windowGone,
              program.processGone / floor.processGone);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 30;
  int sizeCount = argc > 2 ? std::atoi(argv[2]) : 3; // the first so many of the sizes
  const int allSizes[][2] = {{1000, 5000}, {2000, 10000}, {5000, 20000}};
  std::vector<std::array<int, 2>> sizes;
  // Sizes of one's own, for the small graphs that the converter's size advice rests on.
  for (int i = 2; i < argc && std::strchr(argv[i], '/') != nullptr; ++i)
    sizes.push_back({std::atoi(argv[i]), std::atoi(std::strchr(argv[i], '/') + 1)});
  for (int i = 0; sizes.empty() && i < sizeCount && i < 3; ++i)
    sizes.push_back({allSizes[i][0], allSizes[i][1]});
  std::string root = (std::filesystem::temp_directory_path() / "graphview-bench").string();
  std::printf("| nodes / edges | load s (own work) | camera fit s | start to first frame s "
              "| interactive frame ms | peak MB | close: window gone s | close: process gone s "
              "| same pixels |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& size : sizes) {
    std::string folder = root + "-" + std::to_string(getpid()) + "-" + std::to_string(size[0]);
    std::filesystem::create_directories(folder);
    WriteGraph(folder + "/" + GraphFileName, size[0], size[1]);
    Figures floor = Measure(folder, true, frames);
    Figures program = Measure(folder, false, frames);
    PrintSize(size[0], size[1], floor, program);
    std::filesystem::remove_all(folder);
  }
  return 0;
}
