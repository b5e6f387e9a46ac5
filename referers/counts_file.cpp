#include "referers/counts_file.h"

#include "text/utf8.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unordered_map>

namespace referers {

namespace {

// The statuses a filter accepts, in one spelling however they were given: ascending codes and
// ranges ("200-399", "200-299,304"), so that "2xx,3xx" and "200-399" are the same options.
std::string StatusList(const StatusFilter& filter) {
  std::string list;
  for (int status = 0; status < 1000; ++status) {
    if (!filter.Accepts(status))
      continue;
    int last = status;
    while (filter.Accepts(last + 1))
      ++last;
    list += (list.empty() ? "" : ",") + std::to_string(status);
    if (last > status)
      list += "-" + std::to_string(last);
    status = last;
  }
  return list;
}

// The hosts --host named, in their order, each escaped and a comma between them.
std::string HostList(const std::vector<std::string>& hosts) {
  std::string list;
  for (const std::string& host : hosts) {
    std::string field = EscapeCountsField(host);
    std::string escaped;
    for (char c : field)
      escaped += c == ',' ? std::string("\\x2C") : std::string(1, c);
    list += (list.empty() ? "" : ",") + escaped;
  }
  return list;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos)
      return fields;
    start = tab + 1;
  }
}

// A count as the rows write it: decimal digits, at most INT64_MAX. False for anything else.
bool ParseRowCount(std::string_view text, int64_t* count) {
  if (text.empty() || text.size() > 19)
    return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + uint64_t(c - '0');
  }
  if (value > uint64_t(std::numeric_limits<int64_t>::max()))
    return false;
  *count = static_cast<int64_t>(value);
  return true;
}

// Adds `more` to `total`; false when the sum is more than a count holds.
bool AddCount(int64_t* total, int64_t more) {
  if (*total > std::numeric_limits<int64_t>::max() - more)
    return false;
  *total += more;
  return true;
}

const char* const KindNames[] = {"none", "path", "url"}; // by RefererParts::Kind

bool CompressionFromName(std::string_view name, Compression* compression) {
  for (Compression each :
       {Compression::Gzip, Compression::Bzip2, Compression::Xz, Compression::Zstd})
    if (name == CompressionName(each)) {
      *compression = each;
      return true;
    }
  return false;
}

// The rows of a counts file as they are gathered for writing: each row's escaped key fields,
// tab-separated, and its count.
class CountsLines {
public:
  void Add(std::initializer_list<std::string_view> key, int64_t count) {
    std::string line;
    for (std::string_view field : key)
      line += (line.empty() ? "" : "\t") + EscapeCountsField(field);
    lines_.emplace_back(std::move(line), count);
  }

  // Sorted byte for byte, equal keys summed. A tab sorts before every byte a field holds, so
  // that this is the order of the whole lines too, as `LC_ALL=C sort` gives it.
  bool Write(std::FILE* out, int64_t* rows) {
    std::sort(lines_.begin(), lines_.end());
    *rows = 0;
    for (size_t i = 0; i < lines_.size();) {
      int64_t count = 0;
      size_t next = i;
      for (; next < lines_.size() && lines_[next].first == lines_[i].first; ++next)
        count += lines_[next].second;
      std::string line = lines_[i].first + "\t" + std::to_string(count) + "\n";
      if (std::fwrite(line.data(), 1, line.size(), out) != line.size())
        return false;
      ++*rows;
      i = next;
    }
    return true;
  }

private:
  std::vector<std::pair<std::string, int64_t>> lines_;
};

// The request rows of a counts file, gathered for writing in the order their lines sort in.
// A log holds millions of distinct requests made of a few thousand distinct fields: each
// field is escaped and ranked once, and the rows are sorted by their fields' ranks, which is
// the bytewise order of their lines, since a tab sorts before every byte a field holds. Sorting
// the lines themselves compared long common prefixes, most of the time of writing counts.
class RequestLines {
public:
  static constexpr size_t Fields = 6; // request host, page, kind, scheme, referer host, path

  void Add(const std::array<std::string_view, Fields>& key, int64_t count) {
    Row row;
    for (size_t i = 0; i < Fields; ++i) {
      auto [found, added] = ids_[i].try_emplace(std::string(key[i]), texts_[i].size());
      if (added)
        texts_[i].push_back(EscapeCountsField(key[i]));
      row.key[i] = static_cast<uint32_t>(found->second);
    }
    row.count = count;
    rows_.push_back(row);
  }

  // Writes "request" rows, sorted, equal keys summed; false when writing failed.
  bool Write(std::FILE* out, int64_t* rows) {
    std::array<std::vector<uint32_t>, Fields> rank;
    for (size_t i = 0; i < Fields; ++i) {
      std::vector<uint32_t> order(texts_[i].size());
      for (uint32_t id = 0; id < order.size(); ++id)
        order[id] = id;
      std::sort(order.begin(), order.end(),
                [&](uint32_t a, uint32_t b) { return texts_[i][a] < texts_[i][b]; });
      rank[i].resize(order.size());
      for (uint32_t place = 0; place < order.size(); ++place)
        rank[i][order[place]] = place;
    }
    for (Row& row : rows_)
      for (size_t i = 0; i < Fields; ++i)
        row.rank[i] = rank[i][row.key[i]];
    std::sort(rows_.begin(), rows_.end(),
              [](const Row& a, const Row& b) { return a.rank < b.rank; });
    std::string chunk;
    for (size_t i = 0; i < rows_.size();) {
      int64_t count = 0;
      size_t next = i;
      for (; next < rows_.size() && rows_[next].rank == rows_[i].rank; ++next)
        count += rows_[next].count;
      chunk += "request";
      for (size_t field = 0; field < Fields; ++field)
        (chunk += '\t') += texts_[field][rows_[i].key[field]];
      ((chunk += '\t') += std::to_string(count)) += '\n';
      if (chunk.size() >= (1u << 20) && !Flush(out, &chunk))
        return false;
      ++*rows;
      i = next;
    }
    return Flush(out, &chunk);
  }

private:
  struct Row {
    std::array<uint32_t, Fields> key;  // ids of the fields' texts
    std::array<uint32_t, Fields> rank; // places of those texts in bytewise order
    int64_t count;
  };

  static bool Flush(std::FILE* out, std::string* chunk) {
    bool written = std::fwrite(chunk->data(), 1, chunk->size(), out) == chunk->size();
    chunk->clear();
    return written;
  }

  std::array<std::unordered_map<std::string, size_t>, Fields> ids_;
  std::array<std::vector<std::string>, Fields> texts_; // escaped, by id
  std::vector<Row> rows_;
};

// The rows of what one file held, as the summary says it.
void AddFileRows(const LogFileTally& file, CountsLines* lines) {
  const std::string& path = file.path;
  auto number = [&](const char* name, int64_t value) { lines->Add({"file", path, name}, value); };
  auto text = [&](const char* name, std::string_view value) {
    lines->Add({"file", path, name, value}, 1);
  };
  number("lines", file.lines);
  if (file.requests > 0)
    number("requests", file.requests);
  if (file.metadata > 0)
    number("metadata", file.metadata);
  if (file.noPage > 0)
    number("no-page", file.noPage);
  if (file.malformed > 0)
    number("malformed", file.malformed);
  if (file.formatKnown)
    text("format", FormatInfo(file.format).name);
  if (file.detectionCut)
    number("detection-cut", 1);
  for (const auto& [format, requests] : file.otherFormats)
    lines->Add({"file", path, "other-format", FormatInfo(format).name}, requests);
  if (!file.damage.empty())
    text("damage", file.damage);
  const InputReport& input = file.input;
  if (input.compression != Compression::None)
    text("compression", CompressionName(input.compression));
  if (input.damagedPart) {
    number("damaged-part", input.part);
    text("part-compression", CompressionName(input.partCompression));
    number("part-at", input.partAt);
  }
  if (input.damagedPart || input.shrank)
    number("size", input.size);
  if (input.shrank)
    number("read-to", input.readTo);
  if (input.appendedLines > 0) {
    number("appended-lines", input.appendedLines);
    number("appended-at", input.appendedAt);
  }
}

// Takes one row of a file's tallies into `file`; returns the refusal of a row that is none.
std::string TakeFileRow(const std::vector<std::string>& fields, int64_t count, LogFileTally* file) {
  const std::string& name = fields[2];
  InputReport& input = file->input;
  std::pair<const char*, int64_t*> numbers[] = {
      {"lines", &file->lines},           {"requests", &file->requests},
      {"metadata", &file->metadata},     {"no-page", &file->noPage},
      {"malformed", &file->malformed},   {"damaged-part", &input.part},
      {"part-at", &input.partAt},        {"size", &input.size},
      {"read-to", &input.readTo},        {"appended-lines", &input.appendedLines},
      {"appended-at", &input.appendedAt}};
  if (fields.size() == 4) {
    if (name == "detection-cut") {
      file->detectionCut = count > 0;
      return {};
    }
    for (auto [each, value] : numbers)
      if (name == each) {
        // A value of its own, not a count (a byte where a part starts, an appended line's
        // byte), is one value however many files said it.
        bool place = name == "part-at" || name == "size" || name == "read-to" ||
                     name == "appended-at" || name == "damaged-part";
        if (place)
          *value = count;
        else if (!AddCount(value, count))
          return "the file's " + name + " add up to more than a count holds";
        input.damagedPart = input.damagedPart || name == "damaged-part";
        input.shrank = input.shrank || name == "read-to";
        return {};
      }
    return "a file's row of 4 fields names no tally of one (\"" + name + "\")";
  }
  const std::string& value = fields[3];
  if (name == "format") {
    if (!FormatFromName(value, &file->format))
      return "no log format is named \"" + value + "\"";
    file->formatKnown = true;
  } else if (name == "other-format") {
    LogFormat format;
    if (!FormatFromName(value, &format))
      return "no log format is named \"" + value + "\"";
    if (!AddCount(&file->otherFormats[format], count))
      return "the file's requests in " + value + " add up to more than a count holds";
  } else if (name == "damage") {
    file->damage = value;
    input.damage = value;
  } else if (name == "compression" || name == "part-compression") {
    if (!CompressionFromName(value,
                             name == "compression" ? &input.compression : &input.partCompression))
      return "no compression is named \"" + value + "\"";
  } else {
    return "a file's row of 5 fields names no tally of one (\"" + name + "\")";
  }
  return {};
}

// The fields the options of a counts file and of this run differ in, each list in its own
// words; all of them when one has options the other has not.
std::string DifferentOptions(const std::vector<std::string>& theirs,
                             const std::vector<std::string>& ours) {
  std::string counted, run;
  for (size_t i = 0; i < std::max(theirs.size(), ours.size()); ++i) {
    bool both = i < theirs.size() && i < ours.size();
    if (both && theirs[i] == ours[i] && theirs.size() == ours.size())
      continue;
    if (i < theirs.size())
      counted += (counted.empty() ? "" : " ") + theirs[i];
    if (i < ours.size())
      run += (run.empty() ? "" : " ") + ours[i];
  }
  return "its rows were counted with " + (counted.empty() ? "no options named" : counted) +
         ", and this run counts with " + (run.empty() ? "no options named" : run) +
         ": counts merge only with counts and logs read with the same options";
}

// The field of a first line's options (or of ShapingOptions) that names its hosts
// ("host=..."), or empty when it has none.
template <typename Field> std::string_view HostField(const std::vector<Field>& fields) {
  for (const Field& field : fields)
    if (std::string_view(field).substr(0, 5) == "host=")
      return field;
  return {};
}

// A file's name as a message says it; the whole message is made safe for a terminal.
std::string FileName(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

// The refusal of counts counted for the hosts `theirs` ("host=..." as the first line says
// them) by a run whose hosts, `ours`, were taken from the counts file `hostsFrom`.
std::string OtherCountedHosts(std::string_view theirs, std::string_view ours,
                              const std::string& hostsFrom) {
  return "its rows were counted with " + std::string(theirs) + ", and those of " +
         FileName(hostsFrom) + " with " + std::string(ours) +
         ": counts merge only with counts and logs read with the same options";
}

// The first line of the regular file `path`, decompressed, at the cost of its first block;
// empty for any other file and for one that cannot be read, whose reading says why.
std::string FirstLineOfRegularFile(const std::string& path) {
  struct stat status;
  if (path == "-" || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
    return {};
  LogInput input;
  std::string error, line;
  if (!input.OpenUnchecked(path, &error) || !input.Next(&line))
    return {};
  return line;
}

} // namespace

bool CountedHosts(std::string_view start, std::vector<std::string>* hosts) {
  hosts->clear();
  std::string_view field = HostField(SplitFields(start));
  if (field.empty())
    return false;
  std::string_view list = field.substr(5);
  for (size_t at = 0; !list.empty() && at <= list.size();) {
    size_t comma = std::min(list.find(',', at), list.size());
    std::string host;
    if (!UnescapeCountsField(list.substr(at, comma - at), &host) || host.empty() ||
        HostKey(host) != host)
      return false;
    hosts->push_back(host);
    at = comma + 1;
  }
  // Only hosts in the one spelling --host writes them in: any other would name none.
  return HostList(*hosts) == list;
}

std::string TakeCountedHosts(Options* options, std::string* path) {
  if (!options->namedHosts.empty())
    return {};
  std::string first; // the first counts file's "host=" field
  for (const std::string& log : options->logs) {
    std::string start = FirstLineOfRegularFile(log);
    if (!IsCountsFileStart(start))
      continue;
    std::vector<std::string_view> fields = SplitFields(start);
    std::string_view hostField = HostField(fields);
    std::vector<std::string> hosts;
    // A first line the reading refuses anyway (another version, hosts written as no counts
    // file writes them) gives no hosts.
    if (fields[0].substr(CountsFileStart.size()) != std::to_string(CountsVersion) ||
        !CountedHosts(start, &hosts))
      continue;
    if (options->hostsFrom.empty()) {
      options->hostsFrom = log;
      first = hostField;
      options->rules.siteHosts = hosts;
      options->namedHosts = hosts;
    } else if (hostField != first) {
      *path = log;
      return OtherCountedHosts(hostField, first, options->hostsFrom);
    }
  }
  return {};
}

std::vector<std::string> ShapingOptions(const Options& options) {
  // One field an option that changes which requests are rows or what a row holds.
  std::vector<std::string> shaping = {
      "status=" + StatusList(options.statuses),
      std::string("keep-query=") + (options.rules.keepQuery ? "yes" : "no"),
      "host=" + HostList(options.rules.siteHosts),
  };
  // What a page view is, as far as it is decided before a request is a row: a reload is
  // known only with the site, from the rows, and --keep-redirects is in the statuses.
  for (const std::string& option : VisitRuleOptions(options.visits)) {
    if (option == "--keep-reloads" || option == "--keep-redirects")
      continue;
    std::string field = option.substr(2);
    shaping.push_back(
        EscapeCountsField(field.find('=') == std::string::npos ? field + "=yes" : field));
  }
  return shaping;
}

bool IsCountsFileStart(std::string_view line) {
  return line.substr(0, CountsFileStart.size()) == CountsFileStart;
}

std::string EscapeCountsField(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string field;
  field.reserve(bytes.size());
  auto escapeByte = [&field](unsigned char byte) {
    field += "\\x";
    field += hex[byte >> 4];
    field += hex[byte & 15];
  };
  for (size_t at = 0; at < bytes.size();) {
    unsigned char byte = static_cast<unsigned char>(bytes[at]);
    if (byte == '\\' || byte == '\t' || byte == '\n' || byte == '\r') {
      field += byte == '\\' ? "\\\\" : byte == '\t' ? "\\t" : byte == '\n' ? "\\n" : "\\r";
      ++at;
    } else if (byte < 0x20 || byte == 0x7f) {
      escapeByte(byte);
      ++at;
    } else if (byte < 0x80) {
      field += static_cast<char>(byte);
      ++at;
    } else {
      uint32_t point = 0;
      size_t length = Utf8CharacterAt(bytes, at, &point);
      // The C1 controls are characters, and as much control bytes as those below 0x20.
      if (length == 0 || (point >= 0x80 && point < 0xa0)) {
        for (size_t i = 0; i < std::max<size_t>(length, 1); ++i)
          escapeByte(static_cast<unsigned char>(bytes[at + i]));
        at += std::max<size_t>(length, 1);
      } else {
        field.append(bytes.substr(at, length));
        at += length;
      }
    }
  }
  return field;
}

bool UnescapeCountsField(std::string_view field, std::string* bytes) {
  auto hexValue = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
  };
  bytes->clear();
  for (size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '\\') {
      *bytes += field[at];
      continue;
    }
    if (++at == field.size())
      return false;
    switch (field[at]) {
    case '\\':
      *bytes += '\\';
      break;
    case 't':
      *bytes += '\t';
      break;
    case 'n':
      *bytes += '\n';
      break;
    case 'r':
      *bytes += '\r';
      break;
    case 'x': {
      if (at + 2 >= field.size())
        return false;
      int high = hexValue(field[at + 1]), low = hexValue(field[at + 2]);
      if (high < 0 || low < 0)
        return false;
      *bytes += static_cast<char>(high << 4 | low);
      at += 2;
      break;
    }
    default:
      return false;
    }
  }
  return true;
}

bool WriteCountsFile(std::FILE* out, const std::vector<std::string>& shaping,
                     const std::vector<LogFileTally>& files, const RequestCounts& counts,
                     int64_t* rows) {
  std::string start = std::string(CountsFileStart) + std::to_string(CountsVersion);
  for (const std::string& option : shaping)
    start += "\t" + option;
  start += "\n";
  if (std::fwrite(start.data(), 1, start.size(), out) != start.size())
    return false;
  // "file" rows sort before "request" rows, and those before "tally" rows.
  RequestLines requests;
  counts.ForEachRow([&requests](const CountsRow& row, int64_t count) {
    requests.Add({row.requestHost, row.page, KindNames[row.referer.kind], row.referer.scheme,
                  row.referer.host, row.referer.path},
                 count);
  });
  CountsLines fileLines;
  for (const LogFileTally& file : files)
    AddFileRows(file, &fileLines);
  CountsLines tallyLines;
  const RequestTally& tally = counts.Tally();
  if (tally.droppedByStatus > 0)
    tallyLines.Add({"tally", "dropped-by-status"}, tally.droppedByStatus);
  if (tally.droppedOtherHost > 0)
    tallyLines.Add({"tally", "sent-to-other-hosts"}, tally.droppedOtherHost);
  for (const auto& [name, count] : tally.setAside.Named())
    tallyLines.Add({"tally", name}, count);
  int64_t fileRows = 0, requestRows = 0, tallyRows = 0;
  bool written = fileLines.Write(out, &fileRows) && requests.Write(out, &requestRows) &&
                 tallyLines.Write(out, &tallyRows) && std::fflush(out) == 0;
  *rows = fileRows + requestRows + tallyRows;
  return written;
}

bool ReadCountsFile(const std::string& start, LogInput* input,
                    const std::vector<std::string>& shaping, RequestCounts* counts,
                    std::vector<LogFileTally>* files, std::string* error,
                    const std::string& hostsFrom) {
  std::vector<std::string_view> header = SplitFields(start);
  std::string_view version = header[0].substr(CountsFileStart.size());
  if (version != std::to_string(CountsVersion)) {
    *error = "line 1: counts of version \"" + std::string(version) +
             "\", where this program reads version " + std::to_string(CountsVersion);
    return false;
  }
  std::vector<std::string> theirs(header.begin() + 1, header.end());
  if (theirs != shaping) {
    // Hosts taken from another counts file are that file's, not this run's.
    std::string_view theirHosts = HostField(theirs), ourHosts = HostField(shaping);
    std::vector<std::string> rest = theirs;
    std::replace(rest.begin(), rest.end(), std::string(theirHosts), std::string(ourHosts));
    *error = !hostsFrom.empty() && theirHosts != ourHosts && rest == shaping
                 ? OtherCountedHosts(theirHosts, ourHosts, hostsFrom)
                 : DifferentOptions(theirs, shaping);
    return false;
  }

  // The files other counts files told of, which this one's rows of the same path add to.
  std::map<std::string, size_t> told;
  for (size_t i = 0; i < files->size(); ++i)
    if ((*files)[i].fromCounts)
      told.emplace((*files)[i].path, i);
  // What the program sums over every file, which must stay a count too.
  int64_t allLines = 0, allRequests = 0;
  for (const LogFileTally& file : *files)
    if (!AddCount(&allLines, file.lines) || !AddCount(&allRequests, file.requests))
      return false;
  RequestTally dropped;
  std::string line;
  std::vector<std::string> fields;
  auto refuse = [&](const std::string& why) {
    *error = "line " + std::to_string(input->Lines()) + ": " + why;
    return false;
  };
  while (input->Next(&line)) {
    if (input->CutShort())
      return refuse("a row longer than any counts file writes");
    std::vector<std::string_view> escaped = SplitFields(line);
    fields.resize(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i)
      if (!UnescapeCountsField(escaped[i], &fields[i]))
        return refuse("field " + std::to_string(i + 1) + " holds a backslash that escapes nothing");
    const std::string& kind = fields[0];
    const size_t expected = kind == "request" ? 8
                            : kind == "tally" ? 3
                            : kind == "file"  ? (fields.size() == 5 ? 5 : 4)
                                              : 0;
    if (expected == 0)
      return refuse("a row of no kind a counts file holds (request, file or tally)");
    if (fields.size() != expected)
      return refuse("a " + kind + " row of " + std::to_string(fields.size()) +
                    " fields, where it has " + std::to_string(expected));
    int64_t count = 0;
    if (!ParseRowCount(escaped.back(), &count))
      return refuse("the count \"" + fields.back() + "\" is not a number from 0 to " +
                    std::to_string(std::numeric_limits<int64_t>::max()));
    if (kind == "request") {
      CountsRow row;
      row.requestHost = fields[1];
      row.page = fields[2];
      auto named = std::find(std::begin(KindNames), std::end(KindNames), fields[3]);
      if (named == std::end(KindNames))
        return refuse("the referer kind \"" + fields[3] + "\" is none of none, path and url");
      row.referer.kind = static_cast<RefererParts::Kind>(named - std::begin(KindNames));
      row.referer.scheme = fields[4];
      row.referer.host = fields[5];
      row.referer.path = fields[6];
      // A row of no requests would make a page of none.
      if (count == 0)
        return refuse("a request row counts no requests");
      int64_t total = counts->Tally().counted;
      if (!AddCount(&total, count))
        return refuse("the requests add up to more than a count holds");
      counts->AddRow(row, count);
    } else if (kind == "tally" && fields[1].rfind("set-aside:", 0) == 0) {
      // The requests set aside as no page view, by kind, for the summary.
      std::string why = dropped.setAside.AddNamed(fields[1], count);
      if (!why.empty())
        return refuse(why);
    } else if (kind == "tally") {
      int64_t* tally = fields[1] == "dropped-by-status"     ? &dropped.droppedByStatus
                       : fields[1] == "sent-to-other-hosts" ? &dropped.droppedOtherHost
                                                            : nullptr;
      if (tally == nullptr)
        return refuse("a tally row names no tally (\"" + fields[1] + "\")");
      int64_t total =
          *tally + (tally == &dropped.droppedByStatus ? counts->Tally().droppedByStatus
                                                      : counts->Tally().droppedOtherHost);
      if (!AddCount(&total, count) || !AddCount(tally, count))
        return refuse("the " + fields[1] + " add up to more than a count holds");
    } else {
      auto [found, added] = told.try_emplace(fields[1], files->size());
      if (added) {
        files->emplace_back();
        files->back().path = fields[1];
        files->back().fromCounts = true;
      }
      std::string why = TakeFileRow(fields, count, &(*files)[found->second]);
      if (!why.empty())
        return refuse(why);
      if ((fields[2] == "lines" && !AddCount(&allLines, count)) ||
          (fields[2] == "requests" && !AddCount(&allRequests, count)))
        return refuse("the files' " + fields[2] + " add up to more than a count holds");
    }
  }
  if (!input->Damage().empty()) {
    *error = "damaged after line " + std::to_string(input->Lines()) + " (" + input->Damage() +
             "): counts are merged whole or not at all";
    return false;
  }
  counts->AddDropped(dropped);
  return true;
}

} // namespace referers
