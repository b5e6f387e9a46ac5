// graphview-bench [FRAMES]: measures the load, the camera fit, the first frame, the
// interactive frames, the peak memory and the close of graphview's scene for generated graphs
// of three sizes, beside the toolkit floor (the same props built from precomputed positions
// and colours, every toolkit setting at its default), and prints one table.
//
// Each measurement runs in a child process of its own, so that peak memory and the close are
// those of one scene alone. All run on the display in DISPLAY.
#include "graph/graph_file.h"
#include "graph/node_table.h"
#include "graph/scene_loader.h"
#include "layout/placement.h"
#include "layout/random.h"
#include "report/report_lines.h"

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

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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

struct Placed {
  double x, y, z, red, green, blue;
  std::string name;
};

struct PlacedGraph {
  std::vector<Placed> nodes;
  std::vector<std::pair<int, int>> edges;
};

// The loader's steps without the toolkit, on the graph file, in the loader's order: reading,
// parsing, lookup, placement and, with `report`, the report. With `keep`, it also keeps the
// positions, colours and resolved edges, for the floor. Returns the seconds it took.
double WalkGraph(bool report, PlacedGraph* keep) {
  double start = Now();
  GraphReader reader;
  char line[LineBufferSize];
  OpenGraphReader(&reader, GraphFileName);
  ReadLine(&reader, line);
  NodeTable table;
  CreateNodeTable(&table, ParseCount(line));
  for (int32_t i = 0; i < table.count; ++i) {
    NodeRecord& node = table.records[i];
    ReadLine(&reader, line);
    std::memcpy(node.name, line, std::strlen(line) + 1);
    PlaceNode(node);
    if (report)
      WriteNodeLine("", node);
    if (keep)
      keep->nodes.push_back({node.x, node.y, node.z, node.red, node.green, node.blue, node.name});
  }
  ReadLine(&reader, line);
  int32_t edges = ParseCount(line);
  for (int32_t e = 0; e < edges; ++e) {
    ReadLine(&reader, line);
    int32_t s = FindNode(table.records, line, table.count);
    ReadLine(&reader, line);
    int32_t d = FindNode(table.records, line, table.count);
    if (s == NotFound || d == NotFound)
      continue;
    if (report) {
      WriteNodeLine("Source = ", table.records[s]);
      WriteNodeLine("Dest = ", table.records[d]);
    }
    if (keep)
      keep->edges.emplace_back(s, d);
  }
  ReleaseNodeTable(&table);
  CloseGraphReader(&reader);
  return Now() - start;
}

// ---- The toolkit floor ---------------------------------------------------------------------

// The same props as the viewer's, each its own source, mapper and actor, all at defaults.
void BuildFloorScene(vtkRenderer* renderer, const PlacedGraph& graph) {
  for (const Placed& node : graph.nodes) {
    vtkNew<vtkSphereSource> sphere;
    sphere->SetCenter(node.x, node.y, node.z);
    sphere->SetThetaResolution(16);
    sphere->SetPhiResolution(16);
    sphere->SetRadius(1.0);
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
    labelActor->SetScale(0.05, 0.05, 0.05);
    labelActor->AddPosition(node.x + 0.5, node.y, node.z);
    renderer->AddViewProp(labelActor);
  }
  for (const auto& [s, d] : graph.edges) {
    const Placed& source = graph.nodes[s];
    const Placed& destination = graph.nodes[d];
    vtkNew<vtkLineSource> line;
    line->SetPoint1(source.x, source.y, source.z);
    line->SetPoint2(destination.x, destination.y, destination.z);
    vtkNew<vtkPolyDataMapper> mapper;
    mapper->SetInputConnection(line->GetOutputPort());
    vtkNew<vtkActor> actor;
    actor->SetMapper(mapper);
    actor->GetProperty()->SetColor(source.red, source.green, source.blue);
    renderer->AddViewProp(actor);
  }
}

// ---- One measured run ------------------------------------------------------------------------

struct Figures {
  double load = 0, own = 0, fit = 0, firstFrame = 0, frame = 0, peakMegabytes = 0, close = 0;
  uint64_t firstPixels = 0, lastPixels = 0; // digests of the first and the last frame
};

// A digest of the window's pixels, to show that two scenes look exactly the same.
uint64_t PixelDigest(vtkRenderWindow* window) {
  int* size = window->GetSize();
  unsigned char* pixels = window->GetPixelData(0, 0, size[0] - 1, size[1] - 1, 1);
  uint64_t digest = 14695981039346656037ull;
  for (size_t i = 0, n = size_t(size[0]) * size[1] * 3; i < n; ++i)
    digest = (digest ^ pixels[i]) * 1099511628211ull;
  delete[] pixels;
  return digest;
}

// Runs in the child: builds the scene (the viewer's load, or the floor), fits the camera,
// shows the first frame, turns the camera `frames` times, and reports the figures on
// `channel`; then releases the viewer objects as the viewer does and exits, which the
// parent times as the close.
[[noreturn]] void MeasureInChild(bool floor, int frames, int channel) {
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1); // the report goes nowhere, but is still formatted and written
  close(null);
  Figures figures;
  PlacedGraph graph;
  SeedRandom(Seed);
  if (floor)
    WalkGraph(false, &graph); // before the clock starts
  SeedRandom(Seed);

  double start = Now();
  vtkRenderer* renderer = vtkRenderer::New();
  if (floor)
    BuildFloorScene(renderer, graph);
  else
    LoadScene(renderer);
  double loaded = Now();
  vtkCamera* camera = renderer->GetActiveCamera();
  renderer->ResetCamera();
  double fitted = Now();
  vtkRenderWindow* window = vtkRenderWindow::New();
  window->AddRenderer(renderer);
  vtkRenderWindowInteractor* interactor = vtkRenderWindowInteractor::New();
  interactor->SetRenderWindow(window);
  renderer->SetBackground(0.1f, 0.2f, 0.4f);
  window->SetSize(1000, 1000);
  window->Render();
  window->WaitForCompletion();
  double shown = Now();
  figures.firstPixels = PixelDigest(window);

  for (int i = 0; i < frames; ++i) {
    camera->Azimuth(2);
    window->Render();
  }
  window->WaitForCompletion();
  double turned = Now();
  figures.lastPixels = PixelDigest(window);

  figures.load = loaded - start;
  figures.fit = fitted - loaded;
  figures.firstFrame = shown - start;
  figures.frame = (turned - shown) / frames;
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  figures.peakMegabytes = usage.ru_maxrss / 1024.0;
  if (!floor) {
    // The best of five, as the shortest run is the one least disturbed by the machine.
    figures.own = 1e9;
    for (int run = 0; run < 5; ++run) {
      SeedRandom(Seed);
      figures.own = std::min(figures.own, WalkGraph(true, nullptr));
    }
  }
  if (write(channel, &figures, sizeof figures) != sizeof figures)
    std::_Exit(1);
  close(channel);

  // The close, as when the user closes the window: the event loop's end, then the teardown.
  interactor->ExitCallback();
  renderer->Delete();
  window->Delete();
  interactor->Delete();
  std::exit(0);
}

Figures Measure(const std::string& folder, bool floor, int frames) {
  int channel[2];
  if (pipe(channel) != 0)
    std::exit(1);
  pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (chdir(folder.c_str()) != 0)
      std::_Exit(1);
    MeasureInChild(floor, frames, channel[1]);
  }
  close(channel[1]);
  Figures figures;
  ssize_t got = read(channel[0], &figures, sizeof figures);
  double closing = Now();
  int status = 0;
  waitpid(child, &status, 0);
  figures.close = Now() - closing;
  close(channel[0]);
  if (got != sizeof figures || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "graphview-bench: a measurement failed (is DISPLAY set?)\n");
    std::exit(1);
  }
  return figures;
}

} // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 30;
  int sizeCount = argc > 2 ? std::atoi(argv[2]) : 3; // the first so many of the sizes
  const int allSizes[][2] = {{1000, 5000}, {2000, 10000}, {5000, 20000}};
  std::vector<std::array<int, 2>> sizes;
  for (int i = 0; i < sizeCount && i < 3; ++i)
    sizes.push_back({allSizes[i][0], allSizes[i][1]});
  std::string root = (std::filesystem::temp_directory_path() / "graphview-bench").string();
  std::printf("| nodes / edges | load s (own work) | camera fit s | start to first frame s "
              "| interactive frame ms | peak MB | close s | same pixels |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (const auto& size : sizes) {
    std::string folder = root + "-" + std::to_string(size[0]);
    std::filesystem::create_directories(folder);
    WriteGraph(folder + "/" + GraphFileName, size[0], size[1]);
    Figures floor = Measure(folder, true, frames);
    Figures program = Measure(folder, false, frames);
    bool same = floor.firstPixels == program.firstPixels && floor.lastPixels == program.lastPixels;
    std::printf("| %d / %d floor | %.3f | %.3f | %.3f | %.1f | %.0f | %.3f | |\n", size[0], size[1],
                floor.load, floor.fit, floor.firstFrame, floor.frame * 1000, floor.peakMegabytes,
                floor.close);
    std::printf(
        "| %d / %d graphview | %.3f (%.4f, %.1f%%) | %.3f | %.3f | %.1f | %.0f | %.3f | %s |\n",
        size[0], size[1], program.load, program.own, 100 * program.own / program.load, program.fit,
        program.firstFrame, program.frame * 1000, program.peakMegabytes, program.close,
        same ? "yes" : "NO");
    std::printf("| %d / %d ratio | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | |\n", size[0], size[1],
                program.load / floor.load, program.fit / floor.fit,
                program.firstFrame / floor.firstFrame, program.frame / floor.frame,
                program.peakMegabytes / floor.peakMegabytes, program.close / floor.close);
    std::fflush(stdout);
    std::filesystem::remove_all(folder);
  }
  return 0;
}
