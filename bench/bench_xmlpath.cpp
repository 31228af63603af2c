// Benchmarks of the path engine beside pugixml: reading a device answer, filling the ModeShift template, growth with size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "pushscan_config.h"
#include "runtime/memory_text.h"
#include "xmlpath/xmlpath.h"

namespace {

using namespace pushscan;

// Compares the path engine with pugixml on reading five texts from a device answer and on filling
// the ModeShift template, then times it on inputs made 1, 10 and 100 times larger. The inputs are
// strings generated before the timed loops. For the single-match requests, PairList holds the
// paths and values, and each run allocates a request, initialises it with those pairs, gets or
// sets the values and frees it. Results are copied out before the free, because they are read
// through the request. The answer and ModeShift engine benchmarks compare their result with
// pugixml's before timing.
std::string Uri(const char* path) { return std::string("http://") + kNamespaceHost + path; }
const char kDeclaration[] = R"(<?xml version="1.0" encoding="utf-8" ?>)";

// A device answer of about 500 bytes; extra parameter sets of another service
// in front of the scan one make the larger documents of the growth table.
std::string Answer(int otherSets) {
  std::string text = std::string(kDeclaration) + "\n<cmd xmlns:ivec=\"" +
                     Uri("/ns/cmd/2008/07/common/") +
                     "\">\n <ivec:contents>\n  <ivec:operation>StartJobResponse</ivec:operation>\n";
  // The job number keeps one varying digit (i % 10), so every extra set has the same length.
  // SetsFor relies on this when it works out how many sets reach a given size.
  for (int i = 0; i < otherSets; ++i) {
    text += "  <ivec:param_set servicetype=\"print\">\n   <ivec:jobID>0000000" +
            std::to_string(i % 10) +
            "</ivec:jobID>\n   <ivec:response>OK</ivec:response>\n   <ivec:response_detail>None"
            "</ivec:response_detail>\n  </ivec:param_set>\n";
  }
  // The scan set comes last, so a reader must pass all the other sets before it finds the job
  // number and the response.
  text +=
      "  <ivec:param_set servicetype=\"scan\">\n   <ivec:jobID>00000042</ivec:jobID>\n"
      "   <ivec:response>NG</ivec:response>\n"
      "   <ivec:response_detail>DeviceBusy</ivec:response_detail>\n"
      "   <ivec:bidi>1</ivec:bidi>\n"
      "   <ivec:detail_message>The device is busy. Wait and try again.</ivec:detail_message>\n"
      "  </ivec:param_set>\n </ivec:contents>\n</cmd>\n";
  return text;
}

// The order matters: EngineAnswer returns the texts in this order, PugiAnswer lists its own to
// match, and the growth benchmark expects response_detail at index 4. A bare attribute name at the
// end of a path reads that attribute, while servicetype="scan" inside a path selects the element.
// The first path has no such condition and PugiAnswer answers it from the first parameter set.
const char* const kAnswerPaths[] = {
    "cmd/ivec:contents/ivec:param_set servicetype",
    "cmd/ivec:contents/ivec:operation",
    R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:jobID)",
    R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response)",
    R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response_detail)",
};

// The %s marks stay in the text as ordinary values. The paths that fill this template look for
// servicetype="%s" literally, so the two must change together.
std::string ModeShiftTemplate() {
  return std::string(kDeclaration) + "<cmd xmlns:ivec=\"" + Uri("/ns/cmd/2008/07/common/") +
         "\" xmlns:mfx=\"" + Uri("/ns/cmd/2008/07/velmo/") +
         "\"><ivec:contents><ivec:operation>VendorCmd</ivec:operation>"
         "<ivec:param_set servicetype=\"%s\"><ivec:jobID>00000001</ivec:jobID>"
         "<mfx:ijoperation>ModeShift</mfx:ijoperation><mfx:ijmode>%s</mfx:ijmode>"
         "</ivec:param_set></ivec:contents></cmd>";
}

// Owns the path and value blocks of its pairs and frees them at the end. Requests are given a
// pointer to the pairs, so the list is kept alive around every run that uses it. Do not copy a
// PairList: both copies would free the same blocks.
struct PairList {
  std::vector<PathPair> pairs;
  PairList(const std::vector<const char*>& paths, const std::vector<const char*>& values)
      : pairs(paths.size()) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      // Values belong to paths by position, and a path without one gets null. The reading
      // benchmarks pass an empty value list, so all their pairs are made with null.
      MakePathPair(&pairs[i], paths[i], i < values.size() ? values[i] : nullptr);
    }
  }
  ~PairList() {
    for (PathPair& pair : pairs) {
      FreeBlock(pair.path);
      FreeBlock(pair.value);
    }
  }
};

// Called before the timed loops, so a failed condition ends the whole program with status 1 before
// that benchmark yields a figure.
void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench_xmlpath: %s\n", what);
    std::exit(1);
  }
}

// ---- Reading the answer ------------------------------------------------------

// The five texts, through the engine: request, walk, release.
std::vector<std::string> EngineAnswer(const std::string& answer, const PairList& list) {
  auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
  // The count 5 is the length of kAnswerPaths; the list passed in must hold at least that many
  // pairs.
  InitPathRequest(request, answer.c_str(), list.pairs.data(), 5, 0);
  std::vector<std::string> values;
  // Zero means success. After any other result the vector stays empty, which cannot equal the five
  // texts expected from pugixml.
  if (GetPathValues(request) == 0) {
    for (std::uint32_t i = 0; i < 5; ++i) {
      // A found text is an offset and a length within the request's document, so it is copied into
      // a string before the request is freed.
      values.emplace_back(request->document + request->entries[i].foundOffset,
                          request->entries[i].foundLength);
    }
  }
  FreePathRequest(request);
  return values;
}

// The prefix that the root binds to the common namespace (with or without its final "/").
std::string CommonPrefix(const pugi::xml_node& root) {
  static const std::string uri = Uri("/ns/cmd/2008/07/common/");
  for (const pugi::xml_attribute& a : root.attributes()) {
    const std::string_view name = a.name();
    const std::string_view value = a.value();
    if (name.substr(0, 6) != "xmlns:") continue;
    // The stored URI ends in a slash; the second comparison leaves it off and so accepts a
    // document that binds the namespace without it.
    if (value == uri || value == std::string_view(uri).substr(0, uri.size() - 1)) {
      return std::string(name.substr(6)) + ":";
    }
  }
  // Without a matching declaration the usual prefix is assumed. The colon is part of the result
  // here, so callers append the local name directly.
  return "ivec:";
}

// The same five texts through pugixml: parse, resolve the document's prefix for
// the common namespace as the engine does, then walk to each element by name.
std::vector<std::string> PugiAnswer(const std::string& answer) {
  pugi::xml_document doc;
  if (!doc.load_buffer(answer.data(), answer.size())) return {};
  const pugi::xml_node root = doc.child("cmd");
  const std::string p = CommonPrefix(root);
  const pugi::xml_node contents = root.child((p + "contents").c_str());
  const std::string setName = p + "param_set";
  const pugi::xml_node first = contents.child(setName.c_str());
  // Finds the first set whose servicetype is scan, the counterpart of the condition in the
  // engine's paths.
  const pugi::xml_node scan =
      contents.find_child_by_attribute(setName.c_str(), "servicetype", "scan");
  // The engine returns an attribute's value with its quotes, so they are added here to make the
  // two lists comparable. Missing nodes give empty texts.
  return {std::string("\"") + first.attribute("servicetype").value() + "\"",
          contents.child((p + "operation").c_str()).text().get(),
          scan.child((p + "jobID").c_str()).text().get(),
          scan.child((p + "response").c_str()).text().get(),
          scan.child((p + "response_detail").c_str()).text().get()};
}

void BM_AnswerEngine(benchmark::State& state) {
  const std::string answer = Answer(0);
  const PairList list({std::begin(kAnswerPaths), std::end(kAnswerPaths)}, {});
  Require(EngineAnswer(answer, list) == PugiAnswer(answer),
          "engine and pugixml disagree on the answer");
  // The timed work covers the request's allocation, the walk, the copies into strings and the
  // release; the pairs are built once, outside the loop.
  for (auto _ : state) benchmark::DoNotOptimize(EngineAnswer(answer, list));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
  state.counters["bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_AnswerEngine);

void BM_AnswerPugixml(benchmark::State& state) {
  const std::string answer = Answer(0);
  // The results are compared in BM_AnswerEngine, not here.
  for (auto _ : state) benchmark::DoNotOptimize(PugiAnswer(answer));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_AnswerPugixml);

// ---- Filling the ModeShift template ------------------------------------------

const std::vector<const char*> kModeShiftPaths = {
    "cmd/ivec:contents/ivec:param_set servicetype",
    R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/mfx:ijmode)",
    R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/ivec:jobID)"};
// Matched by position to kModeShiftPaths. The attribute's value brings its own quotes, while
// element texts are given bare. The first pair replaces the %s that the other two paths use to
// select the set, and the comparison with pugixml requires all three replacements to take effect
// in one request.
const std::vector<const char*> kModeShiftValues = {"\"scan\"", "1", " "};

std::string EngineModeShift(const std::string& text, const PairList& list) {
  auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
  InitPathRequest(request, text.c_str(), list.pairs.data(), 3, 0);
  std::string out;
  // The output is taken with its stated length and copied before the request is freed. A failure
  // gives an empty string, which the comparison with pugixml then rejects.
  if (SetPathValues(request) == 0) out.assign(request->output, request->outputLength);
  FreePathRequest(request);
  return out;
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, std::size_t size) override {
    out.append(static_cast<const char*>(data), size);
  }
};

// pugixml keeps no declaration byte for byte, so the template's own is written first.
std::string PugiModeShift(const std::string& text) {
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size())) return {};
  const pugi::xml_node set = doc.child("cmd").child("ivec:contents").child("ivec:param_set");
  set.attribute("servicetype").set_value("scan");
  set.child("mfx:ijmode").text().set("1");
  set.child("ivec:jobID").text().set(" ");
  StringWriter writer;
  writer.out = kDeclaration;
  // Without format_no_declaration, save would write a default declaration after the one already in
  // the writer. Raw format keeps the elements free of added whitespace, so the result can be
  // compared byte for byte.
  doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration);
  return writer.out;
}

void BM_ModeShiftEngine(benchmark::State& state) {
  const std::string text = ModeShiftTemplate();
  const PairList list(kModeShiftPaths, kModeShiftValues);
  Require(EngineModeShift(text, list) == PugiModeShift(text),
          "engine and pugixml disagree on ModeShift");
  for (auto _ : state) benchmark::DoNotOptimize(EngineModeShift(text, list));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ModeShiftEngine);

void BM_ModeShiftPugixml(benchmark::State& state) {
  const std::string text = ModeShiftTemplate();
  for (auto _ : state) benchmark::DoNotOptimize(PugiModeShift(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ModeShiftPugixml);

// ---- Growth with document size -----------------------------------------------

// The argument is the size factor; the number of other parameter sets in front
// of the scan one is chosen to reach it.
int SetsFor(int factor) {
  // The size of one extra set is measured as the difference between two answers, 186 bytes. With a
  // base of 500 bytes, for example, factor 10 gives (5000 - 500) / 186 = 24 sets and 4964 bytes.
  // The division rounds down, so the document does not exceed its target; factor 1 adds no sets.
  const std::size_t base = Answer(0).size();
  const std::size_t each = Answer(1).size() - base;
  return static_cast<int>((base * static_cast<std::size_t>(factor) - base) / each);
}

void BM_AnswerGrowthEngine(benchmark::State& state) {
  const std::string answer = Answer(SetsFor(static_cast<int>(state.range(0))));
  const PairList list({std::begin(kAnswerPaths), std::end(kAnswerPaths)}, {});
  // Index 4 is the response detail, which stands in the scan set behind all the added ones, so
  // this shows that the engine reached the end of the large document.
  Require(EngineAnswer(answer, list)[4] == "DeviceBusy", "the large answer was not read");
  for (auto _ : state) benchmark::DoNotOptimize(EngineAnswer(answer, list));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
  state.counters["bytes"] = static_cast<double>(answer.size());
}
BENCHMARK(BM_AnswerGrowthEngine)->Arg(1)->Arg(10)->Arg(100);

void BM_AnswerGrowthPugixml(benchmark::State& state) {
  const std::string answer = Answer(SetsFor(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(PugiAnswer(answer));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * answer.size()));
}
BENCHMARK(BM_AnswerGrowthPugixml)->Arg(1)->Arg(10)->Arg(100);

// A hostile shape: a root with many attributes over many children, read by a
// path that matches every child. Each open element is compared once per path,
// so the cost grows with the size, not with its square.
std::string WideRoot(int factor) {
  std::string text = std::string(kDeclaration) + "<cmd";
  // Attributes and children grow together: factor 1 gives 20 of each, factor 100 gives 2000 of
  // each. Work that compared every attribute again for every child would therefore grow with the
  // square of the factor.
  for (int i = 0; i < 20 * factor; ++i) text += " a" + std::to_string(i) + "=\"v\"";
  text += ">";
  for (int i = 0; i < 20 * factor; ++i) text += "<b>t</b>";
  return text + "</cmd>";
}

void BM_WideRootGrowthEngine(benchmark::State& state) {
  const std::string text = WideRoot(static_cast<int>(state.range(0)));
  // The path requires attribute a0 on the root, the first one WideRoot writes, without asking for
  // a value.
  const std::string path = std::string("cmd a0/b");
  const PairList list({path.c_str()}, {});
  for (auto _ : state) {
    auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
    InitPathRequest(request, text.c_str(), list.pairs.data(), 1, 0);
    benchmark::DoNotOptimize(GetPathValues(request));
    FreePathRequest(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_WideRootGrowthEngine)->Arg(1)->Arg(10)->Arg(100);

// Deep nesting: 100 elements per factor, each inside the one before; the
// current path grows and shrinks at its end instead of being copied per element.
void BM_DeepNestingGrowthEngine(benchmark::State& state) {
  // Factor 100 gives 10,000 nested elements, or 70,000 bytes of e tags at 7 bytes a level. The
  // path cmd/e/e names the second level, while the text lies in the innermost element.
  const int depth = 100 * static_cast<int>(state.range(0));
  std::string text = std::string(kDeclaration) + "<cmd>";
  for (int i = 0; i < depth; ++i) text += "<e>";
  text += "t";
  for (int i = 0; i < depth; ++i) text += "</e>";
  text += "</cmd>";
  const PairList list({"cmd/e/e"}, {});
  for (auto _ : state) {
    auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
    InitPathRequest(request, text.c_str(), list.pairs.data(), 1, 0);
    benchmark::DoNotOptimize(GetPathValues(request));
    FreePathRequest(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_DeepNestingGrowthEngine)->Arg(1)->Arg(10)->Arg(100);

// Every match of one path: 100 per factor; match arrays grow geometrically.
void BM_ManyMatchesGrowthEngine(benchmark::State& state) {
  const int count = 100 * static_cast<int>(state.range(0));
  std::string text = std::string(kDeclaration) + "<cmd>";
  // Each element is 8 bytes and one match, so factor 100 gives 10,000 matches in about 80 kB.
  for (int i = 0; i < count; ++i) text += "<a>x</a>";
  text += "</cmd>";
  const char* path = "cmd/a";
  for (auto _ : state) {
    // This request takes plain path strings instead of pairs, so no PairList is needed. It is
    // created through the pointer and has its own release function.
    MultiPathRequest* multi = nullptr;
    MakeMultiPathRequest(&multi, text.c_str(), &path, 1);
    benchmark::DoNotOptimize(GetAllPathValues(multi));
    FreeMultiPathRequest(multi);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ManyMatchesGrowthEngine)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
