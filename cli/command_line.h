// How both command-line programs read their options: getopt_long over each program's own
// table, with -h, --help and --version added, into a value that says what the command line
// asks for. Reading it prints nothing and ends nothing, so that each option and each refusal
// is a row of a test, and the two programs refuse alike, in the same words.
#pragma once

#include <getopt.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// What a command line asks of its program.
struct Asked {
  enum Request { Run, Help, Version, UsageError };
  Request request = Run;
  std::string error; // for UsageError: what is wrong, to be said before the "Try" line
};

// A program's command line, read: what it asks, and for Run the program's options.
template <typename Options> struct CommandLine : Asked { Options options; };

// What a program does with one of its options: `option` is its code in the table, `value` its
// value (null for an option that takes none). Returns what is wrong with the value, in the
// words below, or an empty string when it is taken.
using OptionTaker = std::function<std::string(int option, const char* value)>;

// Codes of the options every program has. A program's own long options without a short form
// take codes from FirstLongOnlyOption on, so that no code is also a letter.
constexpr int HelpOption = 'h';
constexpr int VersionOption = 256;
constexpr int FirstLongOnlyOption = 257;

// Reads the options of `argv` by the program's `shortOptions` (getopt's letters, without the
// leading ':') and `longOptions` (ended by an entry of zeros), giving each to `take`; a long
// option may be shortened to any start that is its alone. Options may come before or after
// the operands, which are put into `operands` in their order; "--" ends the options. --help
// and --version are asked for as soon as they are met; the first option refused, by getopt or
// by `take`, ends the reading as a UsageError. Each call reads the command line afresh.
Asked ReadOptions(int argc, char** argv, const char* shortOptions, const option* longOptions,
                  const OptionTaker& take, std::vector<std::string>* operands);

// The words of a refused option, `written` as the user wrote it ("-Z", "--bogus"); what came
// from the user is escaped for the terminal.
std::string UnknownOption(std::string_view written);
std::string MissingValue(std::string_view written);
std::string UnwantedValue(std::string_view written);
// `candidates`: the long options `written` is the start of ("--top or --top-edges").
std::string AmbiguousOption(std::string_view written, std::string_view candidates);

// "not WHAT: 'VALUE'", then " (HINT)" when there is one: a value the option does not take.
std::string NotA(std::string_view what, std::string_view value, std::string_view hint = {});

// Takes `value` as the file name of `option` ("--output") into `name`; returns the refusal of
// an empty one, which no file has.
std::string TakeFileName(const char* value, std::string_view option, std::string* name);

// Ends the program as `asked` asks, unless it asks to run: for Help, prints `usage` on standard
// output; for Version, "PROGRAM VERSION"; either then ends as ExitAfterStandardOutput does.
// For a UsageError, says the error and the way to the help, and exits with status 2.
void AnswerUnlessRun(const Asked& asked, const char* usage);

} // namespace cli
