// What graphview-referers says on standard error: each file read, the site, what was counted
// and what was written, and warnings.
#pragma once

#include "cli/program_messages.h"
#include "referers/log_reading.h"
#include "referers/request_counts.h"
#include "referers/site_choice.h"
#include "referers/weighted_graph.h"
#include "text/terminal_text.h"

#include <string>
#include <string_view>
#include <vector>

namespace referers {

// A line for each file read, and a warning for each damaged one.
void SayFiles(const std::vector<LogFileTally>& files);

// A line for each kind of request set aside as no page view, with its count, its kinds and
// the option that keeps it; none for a kind with no request.
void SaySetAside(const VisitTally& tally);

// The site, the requests counted and dropped, and what was written, with the warnings that
// belong to them.
void SaySummary(const std::vector<LogFileTally>& files, const SiteChoice& site,
                const RequestTally& tally, const std::vector<std::string>& namedHosts,
                const WrittenGraph& written, const std::string& output);

// The largest graph the viewer turns smoothly, that is with a frame in 0.1 s at most (ten
// frames a second), as docs/performance.md measures it with software rendering: some 100 ms a
// frame at 150 nodes and 750 edges, 150 ms at 300 and 1,500, and 0.5 s at 1,000 and 5,000.
constexpr int64_t SmoothNodes = 150;
constexpr int64_t SmoothEdges = 750;

} // namespace referers
