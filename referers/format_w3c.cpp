// The W3C extended log format: IIS's default, and CloudFront's tab-separated form. Lines that
// start with '#' are the format's own directives; the last "#Fields:" directive says which
// column holds what, until the next one:
//   #Fields: date time s-ip cs-method cs-uri-stem cs-uri-query ... cs(Referer) sc-status ...
//   2026-12-22 08:27:56 10.0.0.5 GET /shop/ - ... http://shop.example.net/ 200 ...
// A field that is empty is written "-".
#include "referers/bytes.h"
#include "referers/log_line.h"
#include "referers/log_readers.h"

#include <vector>

namespace referers {

namespace {

std::string_view Field(std::string_view value) {
  return value == "-" ? std::string_view() : value;
}

// CloudFront writes its stems percent-encoded once more than they were sent ("%" as "%25":
// a request of /a%20b.html is logged /a%2520b.html): every %XX is decoded once.
void AppendDecodedOnce(std::string_view stem, std::string* target) {
  for (size_t i = 0; i < stem.size(); ++i) {
    if (stem[i] == '%' && i + 2 < stem.size() && HexDigit(stem[i + 1]) >= 0 &&
        HexDigit(stem[i + 2]) >= 0) {
      *target += static_cast<char>(HexDigit(stem[i + 1]) * 16 + HexDigit(stem[i + 2]));
      i += 2;
    } else {
      *target += stem[i];
    }
  }
}

class W3cReader : public LogReader {
public:
  LineKind Read(std::string_view line, LogRequest* request) override {
    line = WithoutCarriageReturn(line);
    // A file written as UTF-8 with a byte order mark has it before the first directive.
    line = WithoutByteOrderMark(line);
    if (!line.empty() && line[0] == '#') {
      const std::string_view fields = "#Fields:";
      if (StartsIgnoringCase(line, fields))
        SetColumns(line.substr(fields.size()));
      return LineKind::Metadata;
    }
    if (stem_ < 0 || status_ < 0)
      return LineKind::Malformed; // no header yet, or one without the fields a page needs

    SplitFields(line);
    // A line with more or fewer fields than the header names is cut short or from another
    // writer: its columns cannot be trusted.
    if (values_.size() != columns_)
      return LineKind::Malformed;

    if (!ParseStatus(values_[status_], &request->status))
      return LineKind::Malformed;
    std::string_view stem = Field(values_[stem_]);
    if (!IsPageTarget(stem))
      return LineKind::NoPage;
    request->target.clear();
    if (cloudFront_)
      AppendDecodedOnce(stem, &request->target);
    else
      request->target.assign(stem);
    std::string_view query = query_ >= 0 ? Field(values_[query_]) : std::string_view();
    if (!query.empty()) {
      request->target += '?';
      request->target.append(query);
    }
    // The referer is taken as written, '+' included: in a URL a '+' is a '+' (in paths such
    // as /c++/ it is common), while a browser sends a space as "%20", so reading '+' as a
    // space would break the match between a referer and the page it names.
    request->referer.assign(referer_ >= 0 ? Field(values_[referer_]) : std::string_view());
    request->host.assign(host_ >= 0 ? Field(values_[host_]) : std::string_view());
    request->method.assign(method_ >= 0 ? Field(values_[method_]) : std::string_view());
    request->userAgentLogged = agent_ >= 0;
    request->userAgent.assign(agent_ >= 0 ? Field(values_[agent_]) : std::string_view());
    request->contentType.assign(type_ >= 0 ? Field(values_[type_]) : std::string_view());
    return LineKind::Request;
  }

  // The names of the "#Fields:" line the columns come from.
  std::string Carried() const override { return fieldNames_; }
  void Carry(std::string_view carried) override { SetColumns(carried); }

private:
  // IIS separates the fields by spaces (it writes a space inside a field as '+'), CloudFront
  // by tabs (and writes a space as "%20"). A line of the tab form may then hold spaces inside
  // a field, so a tab anywhere makes tabs the only separator.
  void SplitFields(std::string_view line) {
    char separator = line.find('\t') != std::string_view::npos ? '\t' : ' ';
    values_.clear();
    for (size_t start = 0;;) {
      size_t end = line.find(separator, start);
      values_.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos)
        break;
      start = end + 1;
    }
  }

  void SetColumns(std::string_view names) {
    fieldNames_.assign(names);
    stem_ = query_ = referer_ = status_ = host_ = method_ = agent_ = type_ = -1;
    cloudFront_ = false;
    int hostRank = 0;
    columns_ = 0;
    LineCursor cursor{names};
    for (std::string_view name; cursor.Token(&name); ++columns_) {
      int column = static_cast<int>(columns_);
      if (SameIgnoringCase(name, "cs-uri-stem"))
        stem_ = column;
      else if (SameIgnoringCase(name, "cs-uri-query"))
        query_ = column;
      else if (SameIgnoringCase(name, "cs(Referer)"))
        referer_ = column;
      else if (SameIgnoringCase(name, "sc-status"))
        status_ = column;
      else if (SameIgnoringCase(name, "cs-method"))
        method_ = column;
      else if (SameIgnoringCase(name, "cs(User-Agent)"))
        agent_ = column;
      // CloudFront's field, and the header as IIS names a logged one.
      else if (SameIgnoringCase(name, "sc-content-type") ||
               SameIgnoringCase(name, "sc(Content-Type)"))
        type_ = column;
      // The host the browser asked for: CloudFront's x-host-header is the site's own name
      // (its cs(Host) is the distribution's), IIS's cs-host the Host header.
      else if (SameIgnoringCase(name, "x-host-header") && hostRank < 3)
        host_ = column, hostRank = 3;
      else if (SameIgnoringCase(name, "cs-host") && hostRank < 2)
        host_ = column, hostRank = 2;
      else if (SameIgnoringCase(name, "cs(Host)") && hostRank < 1)
        host_ = column, hostRank = 1;
      // Only CloudFront names fields x-edge-...; its stems are encoded twice.
      if (name.size() > 7 && StartsIgnoringCase(name, "x-edge-"))
        cloudFront_ = true;
    }
  }

  std::string fieldNames_;
  size_t columns_ = 0;
  int stem_ = -1, query_ = -1, referer_ = -1, status_ = -1, host_ = -1;
  int method_ = -1, agent_ = -1, type_ = -1;
  bool cloudFront_ = false;
  std::vector<std::string_view> values_;
};

} // namespace

std::unique_ptr<LogReader> MakeW3cReader() {
  return std::make_unique<W3cReader>();
}

} // namespace referers
