// The viewer's scene written as a glTF 2.0 file, built in this process without a display.
#pragma once

#include <cstdint>
#include <string>

// Builds the scene of the graph file in `folder` exactly as the viewer does with its clock at
// `seed` (the same loader, generator and props, the camera fitted the same way) and writes it
// through the toolkit's glTF exporter, with every buffer inline, to `path`. The report lines
// the load writes go to `reportDescriptor`. Returns false, with `error` filled in, when the
// folder cannot be entered or the file cannot be written.
bool ExportSceneAsGltf(const std::string& folder, uint32_t seed, const std::string& path,
                       int reportDescriptor, std::string* error);
