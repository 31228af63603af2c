// Benchmarks: building the ModeShift document and judging an accepting answer, beside pugixml.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "protocol/protocol.h"
#include "pushscan_config.h"
#include "runtime/memory_text.h"

namespace {

using pushscan::ProtocolStatus;

// Times two jobs, building the ModeShift document and judging an accepting answer, each once
// through the plug-in's functions and once through a pugixml version written to give the same
// result. Every benchmark calls CheckSameResults before its loop; it compares both documents and
// both judgements once per process and ends the program with status 1 if they differ, so unequal
// work is not timed. The template feeds the pugixml side, while the answer goes to both judges.
// These strings are initialised in the order they stand, so the URIs and the declaration must stay
// above the strings joined from them.
const std::string kCommonUri =
    std::string("http://") + pushscan::kNamespaceHost + "/ns/cmd/2008/07/common/";
const std::string kMakerUri =
    std::string("http://") + pushscan::kNamespaceHost + "/ns/cmd/2008/07/velmo/";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

// The %s marks are plain text here, not printf formats: PugiBuildModeShift parses them as values
// and overwrites them. The job number is replaced as well, by a single space.
const std::string kModeShiftTemplate =
    kDeclaration + "<cmd xmlns:ivec=\"" + kCommonUri + "\" xmlns:mfx=\"" + kMakerUri +
    "\"><ivec:contents><ivec:operation>VendorCmd</ivec:operation>"
    "<ivec:param_set servicetype=\"%s\"><ivec:jobID>00000001</ivec:jobID>"
    "<mfx:ijoperation>ModeShift</mfx:ijoperation><mfx:ijmode>%s</mfx:ijmode>"
    "</ivec:param_set></ivec:contents></cmd>";

// The maker namespace is bound to vcn here but to mfx in the template. The response is OK, so both
// judges must return kStatusOk.
const std::string kAcceptingAnswer =
    kDeclaration + "<cmd xmlns:ivec=\"" + kCommonUri + "\" xmlns:vcn=\"" + kMakerUri +
    "\"><ivec:contents><ivec:operation>VendorCmdResponse</ivec:operation>"
    "<ivec:param_set servicetype=\"scan\"><ivec:jobID>00000001</ivec:jobID>"
    "<ivec:response>OK</ivec:response><vcn:ijoperation>ModeShift</vcn:ijoperation>"
    "</ivec:param_set></ivec:contents></cmd>";

struct StringWriter : pugi::xml_writer {
  std::string text;
  void write(const void* data, std::size_t size) override {
    // pugixml may hand over its output in several pieces, so each one is appended.
    text.append(static_cast<const char*>(data), size);
  }
};

// The same job with pugixml: parse the template, set the three values, write it raw.
// pugixml writes no space before "?>", so the declaration is written as the device expects.
std::string PugiBuildModeShift() {
  pugi::xml_document doc;
  doc.load_buffer(kModeShiftTemplate.data(), kModeShiftTemplate.size());
  pugi::xml_node cmd = doc.child("cmd");
  pugi::xml_node paramSet = cmd.child("ivec:contents").child("ivec:param_set");
  paramSet.attribute("servicetype").set_value("scan");
  paramSet.child("mfx:ijmode").text().set("1");
  paramSet.child("ivec:jobID").text().set(" ");
  StringWriter writer;
  writer.text = kDeclaration;
  // Printing the cmd node instead of the document keeps pugixml from writing a declaration of its
  // own, and format_raw adds no indentation or line breaks. The byte comparison in
  // CheckSameResultsNow needs both.
  cmd.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return writer.text;
}

// The result points into the given text, which must outlive it. For " NG\n" the first kept index
// is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. Empty or blank text gives an empty view.
std::string_view Trimmed(const char* text) {
  std::string_view view(text);
  const std::size_t first = view.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return view.substr(first, view.find_last_not_of(" \t\r\n") - first + 1);
}

// The prefix that the answer binds to the common command namespace.
std::string CommonPrefix(pugi::xml_node cmd) {
  for (pugi::xml_attribute attribute : cmd.attributes()) {
    std::string_view name = attribute.name();
    std::string_view uri = attribute.value();
    // The final slash is dropped here and from kCommonUri below, so an answer may bind the
    // namespace with or without it.
    if (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
    if (name.substr(0, 6) == "xmlns:" &&
        uri == std::string_view(kCommonUri).substr(0, kCommonUri.size() - 1)) {
      return std::string(name.substr(6));
    }
  }
  return "ivec";
}

// The code follows from the position in the table: SequenceError at 0 gives 0x1000, DeviceBusy at
// 14 gives 0x1E00. Inserting or reordering names changes the codes of those that move.
ProtocolStatus PugiRefusal(std::string_view detail) {
  static constexpr const char* kDetails[] = {"SequenceError",
                                             "ParameterError",
                                             "NotSupportedService",
                                             "NotSupportedOperation",
                                             "IllegalJobID",
                                             "NoADFDocumentError",
                                             "MismatchDocumentSizeError",
                                             "ADFCoverOpenError",
                                             "DocumentTooLongError",
                                             "ADFDocumentJamError",
                                             "ScannerCarriageLockError",
                                             "WarmUpError",
                                             "DeviceCheckError",
                                             "PCScanning",
                                             "DeviceBusy",
                                             "PowerOnInitializing"};
  for (std::size_t i = 0; i < std::size(kDetails); ++i) {
    if (detail == kDetails[i]) return static_cast<ProtocolStatus>(0x1000 + 0x100 * i);
  }
  return detail == "RetryCommand" ? pushscan::kStatusRetryCommand : pushscan::kStatusOtherDetail;
}

// The checks run from the outside in: well-formed text, root name, service, response. A missing
// node reads as empty text in pugixml, so an absent parameter set ends as a service mismatch and
// an absent response counts as accepted.
ProtocolStatus PugiJudge(const char* answer) {
  pugi::xml_document doc;
  if (!doc.load_string(answer)) return pushscan::kStatusFailed;
  pugi::xml_node cmd = doc.document_element();
  if (std::strcmp(cmd.name(), "cmd") != 0) return 65523;
  // pugixml does not resolve namespaces, so elements are looked up by their literal prefixed
  // names.
  const std::string prefix = CommonPrefix(cmd) + ":";
  pugi::xml_node paramSet =
      cmd.child((prefix + "contents").c_str()).child((prefix + "param_set").c_str());
  if (std::strcmp(paramSet.attribute("servicetype").value(), "scan") != 0) {
    return pushscan::kStatusServiceMismatch;
  }
  if (Trimmed(paramSet.child((prefix + "response").c_str()).child_value()) != "NG") {
    return pushscan::kStatusOk;
  }
  return PugiRefusal(Trimmed(paramSet.child((prefix + "response_detail").c_str()).child_value()));
}

std::string OurModeShift() {
  ProtocolStatus status = 0;
  char* document = pushscan::BuildCommandDocument(pushscan::kModeShift, nullptr, 0, &status);
  // The text is copied because the block is released on the next line.
  std::string text = document != nullptr ? document : "";
  pushscan::FreeBlock(document);
  return status == pushscan::kStatusOk ? text : "";
}

// Both implementations must do the same job before either is timed.
void CheckSameResultsNow() {
  const std::string ours = OurModeShift();
  // The test for empty comes first, so a failed build on both sides cannot pass as agreement.
  if (ours.empty() || ours != PugiBuildModeShift()) {
    std::fprintf(stderr, "bench_protocol: the two ModeShift documents differ\n");
    std::exit(1);
  }
  const ProtocolStatus judged = pushscan::ParseCommandResponse(nullptr, kAcceptingAnswer.c_str());
  if (judged != pushscan::kStatusOk || PugiJudge(kAcceptingAnswer.c_str()) != judged) {
    std::fprintf(stderr, "bench_protocol: the two judgements differ\n");
    std::exit(1);
  }
}

void CheckSameResults() {
  // The static's initialiser runs once, on the first call; the comma expression gives the void
  // check a value to store.
  static const bool checked = (CheckSameResultsNow(), true);
  (void)checked;
}

void BM_BuildModeShift(benchmark::State& state) {
  CheckSameResults();
  for (auto _ : state) {
    ProtocolStatus status = 0;
    char* document = pushscan::BuildCommandDocument(pushscan::kModeShift, nullptr, 0, &status);
    benchmark::DoNotOptimize(document);
    // Releasing the block is part of the timed work, as the string's destruction is in the pugixml
    // benchmark.
    pushscan::FreeBlock(document);
  }
}
BENCHMARK(BM_BuildModeShift);

void BM_BuildModeShiftPugixml(benchmark::State& state) {
  CheckSameResults();
  for (auto _ : state) {
    std::string document = PugiBuildModeShift();
    benchmark::DoNotOptimize(document.data());
  }
}
BENCHMARK(BM_BuildModeShiftPugixml);

void BM_ParseAcceptingAnswer(benchmark::State& state) {
  CheckSameResults();
  for (auto _ : state) {
    benchmark::DoNotOptimize(pushscan::ParseCommandResponse(nullptr, kAcceptingAnswer.c_str()));
  }
}
BENCHMARK(BM_ParseAcceptingAnswer);

void BM_ParseAcceptingAnswerPugixml(benchmark::State& state) {
  CheckSameResults();
  for (auto _ : state) benchmark::DoNotOptimize(PugiJudge(kAcceptingAnswer.c_str()));
}
BENCHMARK(BM_ParseAcceptingAnswerPugixml);

}  // namespace
