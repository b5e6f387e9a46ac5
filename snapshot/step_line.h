// What a long run is doing, said on standard error when it is a terminal: once the run has
// lasted two seconds, the current step on the status line (cli/status_line.h), rewritten at
// each step and cleared at the end and before any message. A short run, and a run whose
// standard error is a file or a pipe, says nothing of it.
#pragma once

#include <cstddef>
#include <string>

namespace snapshot {

// Starts the run's clock, and the watch that shows the current step once two seconds have
// passed, when standard error is a terminal.
void BeginSteps();

// Whether steps are said at all: standard error is a terminal. A step that costs something to
// put into words (reading the graph's counts) is worked out only then.
bool StepsOnTerminal();

// The step the run now takes ("loading 19 nodes and 35 edges").
void SayStep(const std::string& step);

// The step the run now takes on `name`, outside text such as a path ("writing ", "x.png"):
// the line escapes it, and shortens it from its start when the line would not fit.
void SayStepOn(const std::string& step, const std::string& name);

// Clears the step's line, if one is shown, so that a message can take its place; the next
// step shows it again.
void ClearStepLine();

// Clears the line and ends the watch.
void EndSteps();

// "N nodes and M edges": what a load takes on.
std::string GraphSizeText(size_t nodes, size_t edges);

} // namespace snapshot
