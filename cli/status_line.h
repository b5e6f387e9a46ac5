// One line on standard error that says what a long run is doing, for a user who watches it on
// a terminal: "PROGRAM: ...", rewritten in place, never wider than the terminal, and wiped
// before any other message (Say does), so that it never runs into one. Nothing of it is
// written when standard error is not a terminal. It may be shown from one thread while
// another says a message.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// Whether standard error is a terminal, where the line is shown.
bool StatusLineOnTerminal();

// Writes "PROGRAM: " `lead` `name` `tail` over the line. `name` is outside text (a path, a
// log's name): it is escaped for the terminal and, when the line would not fit, shortened
// from its start, behind "...", so that the end of a path stays.
void ShowStatus(std::string_view lead, std::string_view name = {}, std::string_view tail = {});

// Wipes the line, when one is shown, and leaves the cursor at its start.
void WipeStatus();

// Writes `text` on standard error in place of the line: wipes it first, and no line is drawn
// before `text` is all written. What Say prints goes through here.
void WriteOverStatus(const std::string& text);

} // namespace cli
