// Names from outside (log lines, paths the user gave, names in a graph file) shown on a
// terminal by any of the programs.
#pragma once

#include <string>
#include <string_view>

// `text` safe to print on a terminal: control bytes (C0, DEL, and C1 as UTF-8 writes them),
// every byte that is not part of a whole UTF-8 character, and backslashes are written as \xNN
// and \\, so that a crafted log line cannot send escape sequences to the user's terminal.
std::string TerminalText(std::string_view text);
