/*
 * Turns the tallies of the logs read, the site chosen and the graph written into lines of text,
 * each handed to Say. SayFiles reports on the inputs by itself; SaySummary gives the site, the
 * counts and the output in that order, calling SaySetAside between the counts and the output and
 * leaving the warnings to the end. The helpers build phrases from their arguments and keep no
 * state. Names that come from a log or the command line, such as hosts, paths and methods, go
 * through TerminalText on their way into a line.
 */
#include "referers/summary.h"

#include "layout/grid_sharing.h"
#include "text/utf8.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace referers {

namespace {

// Only a count of exactly 1 takes the singular, so 0 reads "0 requests". Both forms are passed in
// full because some plurals change an inner word: "request of a static file", "requests of static
// files".
std::string Count(int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string HostList(const std::vector<std::string>& hosts) {
  std::string list;
  for (const std::string& host : hosts)
    list += (list.empty() ? "" : ", ") + TerminalText(host);
  return list;
}

// The ending in brackets tells the reader how far to rely on the choice: a guess names the option
// that overrides it, while hosts named or logged need none.
std::string SiteLine(const SiteChoice& site) {
  switch (site.source) {
  case SiteChoice::Named:
    return std::string(site.hosts.size() == 1 ? "site " : "sites ") + HostList(site.hosts) +
           " (named)";
  case SiteChoice::LogHosts:
    return std::string(site.hosts.size() == 1 ? "site " : "sites ") + HostList(site.hosts) +
           " (the hosts the requests were sent to" +
           (site.hostInPageNames ? "; pages named host/path)" : ")");
  case SiteChoice::Guessed:
    return "site " + HostList(site.hosts) +
           " (guessed: its referers are pages of this log; name the site with --host if "
           "that is wrong)";
  // Leaves the switch for the return after it, which also gives the function a value on every
  // path.
  case SiteChoice::NoneFound:
    break;
  }
  return "site not guessed (no referer names a page of this log other than /): every referer is "
         "another site; name the site with -H HOST (--host)";
}

// A graph larger than the viewer turns smoothly: the options that bring it to that size,
// and how many of its nodes the layout will hide inside another node's sphere.
void SaySizeWarning(const WrittenGraph& written) {
  std::string smooth = std::to_string(SmoothNodes);
  std::string smoothEdges = std::to_string(SmoothEdges);
  // Holds advice only for the limit that is passed. With 400 nodes and 2000 edges it becomes "-n
  // 150 keeps the 150 heaviest nodes, -e 750 the 750 heaviest edges"; with 100 nodes and 2000
  // edges, "-e 750 keeps the 750 heaviest edges". The caller makes sure that at least one limit is
  // passed, or the warning would end in nothing.
  std::string options;
  if (written.nodes > SmoothNodes)
    options = "-n " + smooth + " keeps the " + smooth + " heaviest nodes";
  if (written.edges > SmoothEdges)
    options +=
        (options.empty() ? "-e " + smoothEdges + " keeps the " : ", -e " + smoothEdges + " the ") +
        smoothEdges + " heaviest edges";
  Say("warning: " + Count(written.nodes, "node", "nodes") + " and " +
      Count(written.edges, "edge", "edges") +
      " are more than the viewer turns smoothly (a frame in 0.1 s at most, measured up to " +
      smooth + " nodes and " + smoothEdges + " edges drawing in software): " + options);
  // The expected number is a fraction, rounded to the nearest whole: below 0.5 it gives 0 and the
  // second warning is left out.
  long long sharing = std::llround(ExpectedSharingNodes(written.nodes));
  if (sharing > 0)
    Say("warning: at " + std::to_string(written.nodes) + " nodes some " + std::to_string(sharing) +
        " of them will share a grid point with another node, inside its sphere (some " +
        std::to_string(std::llround(ExpectedSharingNodes(SmoothNodes))) + " at " + smooth + ")");
}

// "set aside: N things, AFTER (DETAIL; OPTION keeps them)", without what is empty.
std::string SetAsideLine(int64_t count, const char* one, const char* many, const std::string& after,
                         const std::string& detail, const std::string& option) {
  // One bot of a kind K gives "set aside: 1 request from a bot (K 1; --keep-bots keeps it)"; an
  // empty detail drops its semicolon too.
  return "set aside: " + Count(count, one, many) + after + " (" +
         (detail.empty() ? "" : detail + "; ") + option +
         (count == 1 ? " keeps it)" : " keeps them)");
}

// "kind n, ..." for the kinds of `names` with a count in `counts` (which may be shorter or
// longer: a count past the names is `extra`'s).
std::string KindList(const std::vector<std::string>& names, const std::vector<int64_t>& counts,
                     const char* extra) {
  std::string list;
  // The index is what ties a count to its name, so zero counts are skipped here rather than
  // removed beforehand. With names A and B and counts 0, 3, 2 the list is "B 3, " followed by
  // `extra` and 2.
  for (size_t i = 0; i < counts.size(); ++i)
    if (counts[i] > 0)
      list += (list.empty() ? "" : ", ") + TerminalText(i < names.size() ? names[i] : extra) + " " +
              std::to_string(counts[i]);
  return list;
}

void SayWarnings(const std::vector<LogFileTally>& files, const RequestTally& tally,
                 const std::vector<std::string>& namedHosts, const WrittenGraph& written) {
  // Said only of a file whose requests are all in the one format without referers: lines in
  // another format might still have given edges.
  for (const LogFileTally& file : files)
    if (file.formatKnown && !FormatInfo(file.format).hasReferers && file.requests > 0 &&
        file.otherFormats.empty())
      Say("warning: " + TerminalText(file.path) + ": " + FormatInfo(file.format).description +
          " records no referers: its requests give pages without edges");
  // The tally holds hosts as keys, so each name given is turned into its key to find the one to
  // show as it was typed. Stopping at the first match gives one warning for a host even when two
  // spellings of it share a key.
  for (const std::string& host : tally.unmatchedHosts)
    for (const std::string& named : namedHosts)
      if (HostKey(named) == host) {
        Say("warning: --host " + TerminalText(named) + " matched no referer");
        break;
      }
  if (written.nodes > SmoothNodes || written.edges > SmoothEdges)
    SaySizeWarning(written);
}

} // namespace

void SayFiles(const std::vector<LogFileTally>& files) {
  for (const LogFileTally& file : files) {
    // Made fit for the terminal once, here, and used again by the warnings below.
    std::string name = file.path == "-" ? "standard input" : TerminalText(file.path);
    std::string line = name + ": " + Count(file.lines, "line", "lines") + ", ";
    // The format is looked up only when it is known; otherwise the line ends here, without counts
    // of requests or malformed lines.
    if (!file.formatKnown) {
      line += "none in a format it reads";
    } else {
      line += std::string("in ") + FormatInfo(file.format).description + ": " +
              Count(file.requests, "request", "requests") + ", ";
      if (file.noPage > 0)
        line += std::to_string(file.noPage) + " not for a page, ";
      // Said even when it is 0, unlike the figures around it, and it closes the list begun above,
      // whose earlier parts each end in a comma.
      line += std::to_string(file.malformed) + " malformed";
      if (file.metadata > 0)
        line += ", " + Count(file.metadata, "header line", "header lines");
      for (const auto& [format, requests] : file.otherFormats)
        line += "; " + std::to_string(requests) + " of them in " + FormatInfo(format).description;
    }
    Say(line);
    const InputReport& input = file.input;
    // At most one of these three is said, the most exact first: damage placed at a byte of the
    // input, then a file that shrank, then damage known only by the line it follows.
    if (input.damagedPart)
      Say("warning: " + name + " is damaged (" + TerminalText(input.damage) + ") in " +
          CompressionName(input.partCompression) + " " + PartName(input.partCompression) + " " +
          std::to_string(input.part) + ", at byte " + std::to_string(input.partAt) + " of " +
          std::to_string(input.size) + ": " +
          (file.lines == 0
               ? std::string("none of its lines is read")
               : "of its lines, only the " + std::to_string(file.lines) + " before it are read"));
    else if (input.shrank)
      Say("warning: " + name + " shrank while it was read (as logrotate's copytruncate " +
          "empties a log): only its first " + std::to_string(input.readTo) + " of " +
          std::to_string(input.size) + " bytes were read, " + Count(file.lines, "line", "lines"));
    else if (!file.damage.empty())
      Say("warning: " + name + " is damaged after line " + std::to_string(file.lines) + " (" +
          TerminalText(file.damage) + "): the lines before it are read, the rest is lost");
    // Stands outside the chain above, since plain text after compressed data can come along with
    // any of those troubles.
    if (input.appendedLines > 0)
      Say("warning: " + name + " holds " + Count(input.appendedLines, "line", "lines") +
          " of plain text after its " + CompressionName(input.compression) + " data, from byte " +
          std::to_string(input.appendedAt) + ": they are read as they are");
  }
}

void SaySetAside(const VisitTally& tally) {
  const VisitKinds& kinds = ListedKinds();
  // VisitFilter counts endings given with --static-ext one place past the listed kinds, which is
  // where KindList falls back on that name.
  if (tally.Static() > 0)
    Say(SetAsideLine(tally.Static(), "request of a static file", "requests of static files", "",
                     KindList(kinds.staticKinds, tally.staticByKind, "--static-ext"),
                     "--keep-static"));
  // Here the place past the listed kinds counts requests whose user agent is empty or "-".
  if (tally.Bots() > 0)
    Say(SetAsideLine(tally.Bots(), "request from a bot", "requests from bots", "",
                     KindList(kinds.botKinds, tally.botsByKind, "no user agent"), "--keep-bots"));
  if (tally.Methods() > 0) {
    // Two lists filled side by side from one map, in the form KindList takes; being of equal
    // length, they never need its fallback name, which is therefore empty.
    std::vector<std::string> methods;
    std::vector<int64_t> counts;
    for (const auto& [method, count] : tally.methods) {
      methods.push_back(method);
      counts.push_back(count);
    }
    Say(SetAsideLine(tally.Methods(), "request not GET", "requests not GET", "",
                     KindList(methods, counts, ""), "--keep-methods"));
  }
  if (tally.redirects > 0) {
    // The detail lists the statuses that make a redirect, not how many requests had each: the
    // tally keeps a single total.
    std::string statuses;
    for (int status : RedirectStatuses)
      statuses += (statuses.empty() ? "" : ", ") + std::to_string(status);
    Say(SetAsideLine(tally.redirects, "redirect", "redirects", "", statuses, "--keep-redirects"));
  }
  if (tally.reloads > 0)
    Say(SetAsideLine(tally.reloads, "reload", "reloads", ", a page whose referer is itself", "",
                     "--keep-reloads"));
  // These two lines are written without SetAsideLine because no option keeps such requests: they
  // were left out by a pattern the user gave.
  if (tally.ignoredPages > 0)
    Say("set aside: " + Count(tally.ignoredPages, "request", "requests") +
        " of a page that --ignore-page names");
  if (tally.ignoredReferers > 0)
    Say("set aside: " + Count(tally.ignoredReferers, "request", "requests") +
        " from a referer that --ignore-referer names");
}

void SaySummary(const std::vector<LogFileTally>& files, const SiteChoice& site,
                const RequestTally& tally, const std::vector<std::string>& namedHosts,
                const WrittenGraph& written, const std::string& output) {
  // One file in a known format with referers is enough. Without any, SiteLine would blame the
  // referers for not naming a page, when the logs have none to offer.
  bool anyReferers = false;
  for (const LogFileTally& file : files)
    anyReferers = anyReferers || (file.formatKnown && FormatInfo(file.format).hasReferers);
  Say(anyReferers ? SiteLine(site) : "no site to choose: the logs record no referers");
  std::string counted = Count(tally.counted, "request", "requests") + " counted, " +
                        std::to_string(tally.droppedByStatus) + " dropped by status";
  // Mentioned only when it happened, whereas the drops by status are given even as 0.
  if (tally.droppedOtherHost > 0)
    counted += ", " + std::to_string(tally.droppedOtherHost) + " sent to other hosts";
  Say(counted);
  SaySetAside(tally.setAside);
  Say(Count(written.nodes, "node", "nodes") + " (" + Count(written.pages, "page", "pages") + ", " +
      Count(written.otherSites, "other site", "other sites") + ") and " +
      Count(written.edges, "edge", "edges") + " written to " + TerminalText(output));
  // Comes last, so that the warning about size follows the line that gives the same counts of
  // nodes and edges.
  SayWarnings(files, tally, namedHosts, written);
}

} // namespace referers
