#include "cli/command_line.h"

#include "cli/program_messages.h"
#include "text/terminal_text.h"

#include <cstdio>
#include <cstring>

namespace cli {

namespace {

// The long option in `written` without the value after its '=': "--help=x" is "--help".
std::string LongOptionOf(const char* written) {
  std::string text = written;
  return text.substr(0, text.find('='));
}

// Whether `code` is an option the program has: one of its letters or a long option's code.
bool Known(int code, const char* shortOptions, const std::vector<option>& longOptions) {
  if (code > 0 && code < 256 && std::strchr(shortOptions, code) != nullptr)
    return true;
  for (const option& entry : longOptions)
    if (entry.name != nullptr && entry.val == code)
      return true;
  return false;
}

// The long options that `written` ("--t") is the start of, as "--top or --top-edges", when it
// is the start of more than one that differ; else an empty string.
std::string Candidates(const std::string& written, const std::vector<option>& longOptions) {
  std::string start = written.substr(2), candidates;
  int first = 0, matches = 0;
  bool differ = false;
  for (const option& entry : longOptions) {
    if (entry.name == nullptr || std::strncmp(entry.name, start.c_str(), start.size()) != 0)
      continue;
    differ = differ || (matches > 0 && entry.val != first);
    first = matches++ == 0 ? entry.val : first;
    candidates += std::string(candidates.empty() ? "--" : " or --") + entry.name;
  }
  return differ ? candidates : "";
}

// The refusal of what getopt_long just returned as '?' or ':'. A short option inside a cluster
// ("-Zh") is named by optopt alone: getopt has not gone past its word yet, so the word before
// it is not the option's. A long option is always the word just read, and so is the last
// word, whose value is missing.
std::string Refusal(int returned, char** argv, const char* shortOptions,
                    const std::vector<option>& longOptions) {
  const char* word = argv[optind - 1];
  bool longWord = std::strncmp(word, "--", 2) == 0;
  if (returned == ':')
    return MissingValue(longWord ? LongOptionOf(word) : std::string("-") + char(optopt));
  if (optopt == 0) {
    // A long option that is not the program's, or the start of more than one of them.
    std::string written = LongOptionOf(word), candidates = Candidates(written, longOptions);
    return candidates.empty() ? UnknownOption(written) : AmbiguousOption(written, candidates);
  }
  if (longWord && Known(optopt, shortOptions, longOptions))
    return UnwantedValue(LongOptionOf(word)); // "--help=x"
  return UnknownOption(std::string("-") + char(optopt));
}

} // namespace

Asked ReadOptions(int argc, char** argv, const char* shortOptions, const option* longOptions,
                  const OptionTaker& take, std::vector<std::string>* operands) {
  std::vector<option> table;
  for (const option* entry = longOptions; entry->name != nullptr; ++entry)
    table.push_back(*entry);
  table.push_back({"help", no_argument, nullptr, HelpOption});
  table.push_back({"version", no_argument, nullptr, VersionOption});
  table.push_back({nullptr, 0, nullptr, 0});
  // The leading ':' tells a missing value from an unknown option; the messages are ours.
  std::string letters = std::string(":") + shortOptions + "h";
  opterr = 0;
  optind = 0; // a fresh scan, so that a command line can be read more than once
  Asked asked;
  for (int code; (code = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr)) != -1;) {
    if (code == HelpOption || code == VersionOption) {
      asked.request = code == HelpOption ? Asked::Help : Asked::Version;
      return asked;
    }
    std::string error =
        code == '?' || code == ':' ? Refusal(code, argv, shortOptions, table) : take(code, optarg);
    if (!error.empty()) {
      asked.request = Asked::UsageError;
      asked.error = error;
      return asked;
    }
  }
  for (int i = optind; i < argc; ++i)
    operands->push_back(argv[i]);
  return asked;
}

std::string UnknownOption(std::string_view written) {
  return "unknown option " + TerminalText(written);
}

std::string MissingValue(std::string_view written) {
  return "option " + TerminalText(written) + " needs a value";
}

std::string AmbiguousOption(std::string_view written, std::string_view candidates) {
  return "option " + TerminalText(written) + " is ambiguous: " + std::string(candidates) + "?";
}

std::string UnwantedValue(std::string_view written) {
  return "option " + TerminalText(written) + " takes no value";
}

std::string NotA(std::string_view what, std::string_view value, std::string_view hint) {
  std::string said = "not " + std::string(what) + ": '" + TerminalText(value) + "'";
  if (!hint.empty())
    said += " (" + std::string(hint) + ")";
  return said;
}

std::string TakeFileName(const char* value, std::string_view option, std::string* name) {
  if (*value == '\0')
    return "an empty file name for " + std::string(option);
  *name = value;
  return {};
}

void AnswerUnlessRun(const Asked& asked, const char* usage) {
  switch (asked.request) {
  case Asked::Run:
    return;
  case Asked::Help:
    std::fputs(usage, stdout);
    ExitAfterStandardOutput(2);
  case Asked::Version:
    std::printf("%s %s\n", ProgramName(), GRAPHVIEW_VERSION);
    ExitAfterStandardOutput(2);
  case Asked::UsageError:
    SayUsageErrorAndExit(asked.error);
  }
}

} // namespace cli
