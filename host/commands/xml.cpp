// pushscan xml: reads or writes values at paths of an XML document through the path engine, printing JSON.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/json_writer.h"
#include "host/cli/status_words.h"
#include "host/cli/util.h"
#include "host/commands.h"
#include "runtime/memory_text.h"
#include "xmlpath/xmlpath.h"

namespace pushscan::cli {
namespace {

constexpr CommandHelp kHelp = {
    "xml",
    "pushscan xml get [--lenient] [--start N] FILE --path P [--path P]...\n"
    "pushscan xml get-all FILE --path P [--path P]...\n"
    "pushscan xml set FILE --path P [--value V] [--path P [--value V]]...",
    "Reads the text at element paths (cmd/ivec:contents/ivec:operation) and the\n"
    "quoted value at attribute paths (cmd/ivec:contents/ivec:param_set servicetype)\n"
    "of the document in FILE (\"-\" for standard input), or writes new values there,\n"
    "through the path engine.\n"
    "\n"
    "  get            the first match of each path\n"
    "  get-all        every match of each path, in document order\n"
    "  set            each --value replaces the span of the --path before it; a path\n"
    "                 without a value is only looked up. The result must fit 1024\n"
    "                 bytes.\n"
    "  --path P       a path to look up (repeatable; the entries keep their order)\n"
    "  --value V      set: the new value at the --path before it\n"
    "  --lenient      get: accept any root element and compare prefixed attribute\n"
    "                 values as text\n"
    "  --start N      get: read from byte N of the document\n"
    "  -h, --help     show this text\n"
    "\n"
    "Prints one JSON object: result (the engine's code), stopOffset and entries in\n"
    "the order of the paths (status, offset, length, text; get-all: status, spans;\n"
    "set: also outputOffset), and for set output and outputLength. Offsets and\n"
    "lengths count bytes; a byte of a text that is not UTF-8 shows as U+FFFD.\n"
    "\n"
    "It fails when the engine gives an error (result below 0), which it then tells\n"
    "in words on stderr as well; the JSON is printed all the same. A document of\n"
    "more than 16 MiB (16777216 bytes) is not read on but refused (status 2).\n"};

// Far above any protocol document, far below what the engine's offsets hold.
constexpr std::size_t kDocumentLimit = 16u << 20;

constexpr option kOptions[] = {{"path", required_argument, nullptr, 'p'},
                               {"value", required_argument, nullptr, 'v'},
                               {"lenient", no_argument, nullptr, 'l'},
                               {"start", required_argument, nullptr, 's'},
                               kHelpOption,
                               {}};

struct PathArg {
  std::string path;
  std::optional<std::string> value;
};

struct XmlArgs {
  std::string verb;
  std::string file;
  bool lenient = false;
  std::uint32_t start = 0;
  std::vector<PathArg> paths;
};

// One option of the verb; an exit code when it does not fit.
std::optional<int> TakeOption(int key, const char* value, XmlArgs* args) {
  const auto belongs = [&](const char* option, const char* verb) -> std::optional<int> {
    if (args->verb == verb) return std::nullopt;
    return UsageError(
        kHelp, std::string(option) + " belongs to xml " + verb + ", not to xml " + args->verb);
  };
  if (key == 'p') {
    args->paths.push_back({value, std::nullopt});
  } else if (key == 'v') {
    if (const std::optional<int> exit = belongs("--value", "set")) return exit;
    if (args->paths.empty() || args->paths.back().value) {
      return UsageError(kHelp, "each --value follows its own --path");
    }
    args->paths.back().value = value;
  } else if (key == 'l') {
    if (const std::optional<int> exit = belongs("--lenient", "get")) return exit;
    args->lenient = true;
  } else if (key == 's') {
    if (const std::optional<int> exit = belongs("--start", "get")) return exit;
    const std::optional<std::int32_t> start = ParseInt32(value);
    if (!start || *start < 0)
      return UsageError(kHelp,
                        std::string("--start takes a byte offset from 0, not '") + value + "'");
    args->start = static_cast<std::uint32_t>(*start);
  }
  return std::nullopt;
}

// The verb in argv[0] and its options; an exit code when they cannot be used.
std::optional<int> ParseArgs(int argc, char** argv, XmlArgs* args) {
  args->verb = argv[0];
  if (args->verb != "get" && args->verb != "get-all" && args->verb != "set") {
    return UsageError(kHelp, "unknown verb '" + args->verb + "': get, get-all or set comes first");
  }
  OptionReader reader(argc, argv, kOptions, kHelp);
  while (reader.Next()) {
    if (const std::optional<int> exit = TakeOption(reader.Key(), reader.Value(), args)) return exit;
  }
  if (reader.Stopped()) return reader.ExitCode();
  const std::vector<const char*> operands = reader.Operands();
  if (operands.empty())
    return UsageError(kHelp, "which document? give FILE, or - for standard input");
  if (operands.size() > 1)
    return UsageError(kHelp, std::string("one FILE at a time, not also '") + operands[1] + "'");
  if (args->paths.empty()) return UsageError(kHelp, "which path? give it with --path P");
  args->file = operands[0];
  return std::nullopt;
}

Json Span(const char* document, std::uint64_t offset, std::uint64_t length) {
  return Json{{"offset", offset},
              {"length", length},
              {"text", JsonText(std::string_view(document + offset, length))}};
}

// Prints the JSON and, for an engine error, says in words what it was.
int Finish(const XmlArgs& args, std::int32_t result, const Json& out) {
  if (!PrintJson(kHelp, out)) return kExitFailure;
  if (result == 0) return kExitOk;
  std::string words = "the engine could not " +
                      std::string(args.verb == "set" ? "rewrite" : "read") +
                      " the document: " + EngineResultInWords(result) + EngineCode(result);
  if (result == kPathErrDeclarationNotAtStart) {
    words +=
        "; --start " + std::to_string(out["stopOffset"].get<std::uint64_t>()) + " reads from it";
  }
  return Failure(kHelp, words);
}

// A PathRequest made through the builders from the paths and values, or null.
PathRequest* MakeRequest(const XmlArgs& args, const std::string& text) {
  std::vector<PathPair> pairs(args.paths.size());
  auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
  ProtocolStatus status = request == nullptr ? kStatusNoMemory : kStatusOk;
  for (std::size_t i = 0; i < pairs.size() && status == kStatusOk; ++i) {
    const PathArg& arg = args.paths[i];
    status = MakePathPair(&pairs[i], arg.path.c_str(), arg.value ? arg.value->c_str() : nullptr);
  }
  if (status == kStatusOk) {
    status = InitPathRequest(request, text.c_str(), pairs.data(),
                             static_cast<std::uint32_t>(pairs.size()), args.start);
  }
  for (PathPair& pair : pairs) {
    FreeBlock(pair.path);
    FreeBlock(pair.value);
  }
  if (status == kStatusOk) return request;
  FreePathRequest(request);
  Failure(kHelp, "the request could not be made: " + StatusInWords(status) + StatusCode(status));
  return nullptr;
}

Json Entries(const PathRequest& request, bool withOutputOffset) {
  Json entries = Json::array();
  for (std::uint32_t i = 0; i < request.entryCount; ++i) {
    const PathEntry& entry = request.entries[i];
    Json item = {{json_key::kStatus, entry.status}};
    item.update(Span(request.document, entry.foundOffset, entry.foundLength));
    if (withOutputOffset) item["outputOffset"] = entry.outputOffset;
    entries.push_back(std::move(item));
  }
  return entries;
}

// get and set over one PathRequest.
int RunSingle(const XmlArgs& args, const std::string& text) {
  const bool isSet = args.verb == "set";
  PathRequest* request = MakeRequest(args, text);
  if (request == nullptr) return kExitFailure;
  const std::int32_t result = isSet          ? SetPathValues(request)
                              : args.lenient ? GetPathValuesLenient(request)
                                             : GetPathValues(request);
  Json out = {{"result", result},
              {"stopOffset", request->stopOffset},
              {"entries", Entries(*request, isSet)}};
  if (isSet) {
    // The area holds the rewritten document only after success.
    out["output"] =
        result == 0 ? JsonText(std::string_view(request->output, request->outputLength)) : Json();
    out["outputLength"] = request->outputLength;
  }
  FreePathRequest(request);
  return Finish(args, result, out);
}

int RunAll(const XmlArgs& args, const std::string& text) {
  std::vector<const char*> paths;
  for (const PathArg& arg : args.paths) paths.push_back(arg.path.c_str());
  MultiPathRequest* multi = nullptr;
  const std::int32_t made = MakeMultiPathRequest(&multi, text.c_str(), paths.data(),
                                                 static_cast<std::uint32_t>(paths.size()));
  if (made != 0)
    return Failure(
        kHelp, "the request could not be made: " + EngineResultInWords(made) + EngineCode(made));
  const std::int32_t result = GetAllPathValues(multi);
  Json entries = Json::array();
  for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
    const MultiPathEntry& entry = multi->entries[i];
    Json spans = Json::array();
    for (std::uint32_t k = 0; k < entry.spanCount; ++k) {
      spans.push_back(Span(multi->document, entry.spans[k].offset, entry.spans[k].length));
    }
    entries.push_back({{json_key::kStatus, entry.status}, {"spans", std::move(spans)}});
  }
  const Json out = {
      {"result", result}, {"stopOffset", multi->stopOffset}, {"entries", std::move(entries)}};
  FreeMultiPathRequest(multi);
  return Finish(args, result, out);
}

}  // namespace

int RunXml(int argc, char** argv) {
  if (argc < 2) return UsageError(kHelp, "which verb? get, get-all or set");
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    PrintHelp(kHelp);
    return kExitOk;
  }
  XmlArgs args;
  if (const std::optional<int> exit = ParseArgs(argc - 1, argv + 1, &args)) return *exit;
  const std::optional<std::string> text = ReadInput(kHelp, args.file.c_str(), kDocumentLimit);
  if (!text) return kExitUsage;
  if (args.start > std::strlen(text->c_str())) {
    return UsageError(
        kHelp, "--start " + std::to_string(args.start) + " lies beyond the end of the document");
  }
  return args.verb == "get-all" ? RunAll(args, *text) : RunSingle(args, *text);
}

}  // namespace pushscan::cli
