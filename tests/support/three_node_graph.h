// The smallest graph the window and snapshot tests show: a chain of three nodes, and what
// the viewer reports for it when its clock reads second 1.
#pragma once

constexpr const char* ThreeNodeGraph = "3\na\nb\nc\n2\na\nb\nb\nc\n";
constexpr const char* ThreeNodeReport = "a; x = -10; y = 1; z = -6\n"
                                        "b; x = -3; y = 8; z = 7\n"
                                        "c; x = 4; y = 0; z = -4\n"
                                        "Source = a; x = -10; y = 1; z = -6\n"
                                        "Dest = b; x = -3; y = 8; z = 7\n"
                                        "Source = b; x = -3; y = 8; z = 7\n"
                                        "Dest = c; x = 4; y = 0; z = -4\n";
