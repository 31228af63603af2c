// pushscan xml: reads or writes values at paths of an XML document through the path engine, printing JSON.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli_util.h"
#include "host/commands.h"
#include "runtime/memory_text.h"
#include "xmlpath/xmlpath.h"

namespace pushscan::cli {
namespace {

// Command-line access to the XML path engine. RunXml parses the arguments into an XmlArgs, reads
// the whole document into memory and passes both to RunSingle for get and set, or to RunAll for
// get-all. Each of these builds an engine request, runs it, copies the findings into a JSON text,
// frees the request and ends in Finish, which prints the JSON and turns the engine's result into
// the exit code. Usage errors are reported on stderr before any request is made.
constexpr char kUsage[] =
    "usage: pushscan xml get [--lenient] [--start N] FILE --path P [--path P]...\n"
    "       pushscan xml get-all FILE --path P [--path P]...\n"
    "       pushscan xml set FILE --path P [--value V] [--path P [--value V]]...\n"
    "\n"
    "Reads the text at element paths (cmd/ivec:contents/ivec:operation) and the\n"
    "quoted value at attribute paths (cmd/ivec:contents/ivec:param_set servicetype)\n"
    "of the document in FILE (\"-\" for standard input), or writes new values there.\n"
    "  get      the first match of each path; --lenient accepts any root element and\n"
    "           compares prefixed attribute values as text; --start N reads from byte N\n"
    "  get-all  every match of each path, in document order\n"
    "  set      each --value replaces the span of the --path before it; a path without\n"
    "           a value is only looked up. The result must fit 1024 bytes.\n"
    "Prints one JSON object: result (the engine's code), stopOffset and entries in\n"
    "the order of the paths (status, offset, length, text; get-all: status, spans;\n"
    "set: also outputOffset, and output, outputLength).\n"
    "exit codes: 0 result 0, 1 the engine gave an error, 2 usage or file error\n";

// An absent value and an empty one differ: absent becomes a null pointer in MakeRequest, while an
// empty one is passed on as a text of length zero.
struct PathArg {
  std::string path;
  std::optional<std::string> value;
};

// ParseArgs sets verb before any option is read, because ParseOption checks options against it. An
// empty file means that no FILE has been seen yet.
struct XmlArgs {
  std::string verb;
  std::string file;
  bool lenient = false;
  std::uint32_t start = 0;
  std::vector<PathArg> paths;
};

// Message and detail are joined without a separator, so a message that takes a detail has to end
// in its own space.
int UsageError(const char* message, const char* detail = "") {
  std::fprintf(stderr, "pushscan xml: %s%s (see pushscan xml --help)\n", message, detail);
  return kExitUsage;
}

// One option of the verb; returns false with a usage message when it does not fit.
bool ParseOption(XmlArgs* args, int argc, char** argv, int* i, int* failure) {
  // On entry *i is the index of the argument to read; when the option takes a text, *i is moved on
  // to that text, so the loop in ParseArgs continues after it.
  const std::string_view arg = argv[*i];
  const bool hasNext = *i + 1 < argc;
  if (arg == "--path" || arg == "--value" || arg == "--start") {
    // The comma expression stores the exit code in *failure and then yields false, so the usage
    // error and the return fit in one statement.
    if (!hasNext) return *failure = UsageError("missing text after ", argv[*i]), false;
    const char* next = argv[++*i];
    if (arg == "--path") {
      args->paths.push_back({next, std::nullopt});
    } else if (arg == "--value") {
      if (args->verb != "set") return *failure = UsageError("--value belongs to set"), false;
      // A value belongs to the nearest --path before it: in "--path a --path b --value x", x goes
      // to b and a is only looked up. A second --value for the same path is refused here.
      if (args->paths.empty() || args->paths.back().value) {
        return *failure = UsageError("each --value follows its own --path"), false;
      }
      args->paths.back().value = next;
    } else {
      const std::optional<std::int32_t> start = ParseInt32(next);
      if (args->verb != "get") return *failure = UsageError("--start belongs to get"), false;
      // Refusing negative numbers here means that the cast below keeps the value unchanged.
      if (!start || *start < 0) return *failure = UsageError("bad start offset ", next), false;
      args->start = static_cast<std::uint32_t>(*start);
    }
    return true;
  }
  if (arg == "--lenient") {
    if (args->verb != "get") return *failure = UsageError("--lenient belongs to get"), false;
    args->lenient = true;
    return true;
  }
  // The size test lets a lone "-" through as the FILE that stands for standard input.
  if (arg.size() > 1 && arg[0] == '-') return *failure = UsageError("unknown option ", argv[*i]), false;
  if (!args->file.empty()) return *failure = UsageError("more than one FILE: ", argv[*i]), false;
  args->file = argv[*i];
  return true;
}

// argv[1] is read without a check, so the caller must make sure that argc is at least 2. On
// nullopt the message is already printed and *failure holds the exit code.
std::optional<XmlArgs> ParseArgs(int argc, char** argv, int* failure) {
  XmlArgs args;
  args.verb = argv[1];
  if (args.verb != "get" && args.verb != "get-all" && args.verb != "set") {
    *failure = UsageError("unknown verb ", argv[1]);
    return std::nullopt;
  }
  for (int i = 2; i < argc; ++i) {
    if (!ParseOption(&args, argc, argv, &i, failure)) return std::nullopt;
  }
  if (args.file.empty()) {
    *failure = UsageError("no FILE given");
    return std::nullopt;
  }
  if (args.paths.empty()) {
    *failure = UsageError("no --path given");
    return std::nullopt;
  }
  return args;
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// Copies length bytes starting at offset without a range check, so the span must lie within the
// document. The length sets the end, not a terminator.
std::string SpanJson(const char* document, std::uint64_t offset, std::uint64_t length) {
  return "\"offset\": " + Number(offset) + ", \"length\": " + Number(length) +
         ", \"text\": " + JsonString(std::string_view(document + offset, length));
}

// The JSON is printed for engine errors as well, so a reader finds the code in result; the exit
// code only separates zero from the rest.
int Finish(std::int32_t result, const std::string& json) {
  std::fputs(json.c_str(), stdout);
  std::fputs("\n", stdout);
  return result == 0 ? kExitOk : kExitFailure;
}

// A PathRequest made through the builders from the paths and values, or null.
PathRequest* MakeRequest(const XmlArgs& args, const std::string& text) {
  // The pairs are value-initialised, so the cleanup loop can visit every one, including those not
  // reached after an early failure.
  std::vector<PathPair> pairs(args.paths.size());
  auto* request = static_cast<PathRequest*>(AllocZeroed(sizeof(PathRequest)));
  ProtocolStatus status = request == nullptr ? kStatusNoMemory : kStatusOk;
  for (std::size_t i = 0; i < pairs.size() && status == kStatusOk; ++i) {
    const PathArg& arg = args.paths[i];
    // The loop condition stops at the first pair that fails and keeps its status for the message
    // below.
    status = MakePathPair(&pairs[i], arg.path.c_str(), arg.value ? arg.value->c_str() : nullptr);
  }
  if (status == kStatusOk) {
    status = InitPathRequest(request, text.c_str(), pairs.data(),
                             static_cast<std::uint32_t>(pairs.size()), args.start);
  }
  // The pairs are released on success as well as on failure, so nothing may use their blocks after
  // this loop.
  for (PathPair& pair : pairs) {
    FreeBlock(pair.path);
    FreeBlock(pair.value);
  }
  // From here the caller owns the request and must end it with FreePathRequest; on failure it is
  // freed here instead.
  if (status == kStatusOk) return request;
  FreePathRequest(request);
  std::fprintf(stderr, "pushscan xml: the request could not be made (status %u)\n", status);
  return nullptr;
}

// Reads the found text through request.document, so it must run before the request is freed.
// Entries keep the order of the --path options.
std::string EntriesJson(const PathRequest& request, bool withOutputOffset) {
  std::string json;
  for (std::uint32_t i = 0; i < request.entryCount; ++i) {
    const PathEntry& entry = request.entries[i];
    json += std::string(i == 0 ? "" : ", ") + "{\"status\": " + std::to_string(entry.status) +
            ", " + SpanJson(request.document, entry.foundOffset, entry.foundLength);
    if (withOutputOffset) json += ", \"outputOffset\": " + Number(entry.outputOffset);
    json += "}";
  }
  return json;
}

// get and set over one PathRequest.
int RunSingle(const XmlArgs& args, const std::string& text) {
  const bool isSet = args.verb == "set";
  PathRequest* request = MakeRequest(args, text);
  if (request == nullptr) return kExitFailure;
  // --lenient is accepted only with get, so the order of these tests hides no combination.
  const std::int32_t result = isSet          ? SetPathValues(request)
                              : args.lenient ? GetPathValuesLenient(request)
                                             : GetPathValues(request);
  std::string json = "{\"result\": " + std::to_string(result) +
                     ", \"stopOffset\": " + Number(request->stopOffset) +
                     ", \"entries\": [" + EntriesJson(*request, isSet) + "]";
  if (isSet) {
    // The area holds the rewritten document only after success.
    const std::string output =
        result == 0 ? JsonString(std::string_view(request->output, request->outputLength)) : "null";
    json += ", \"output\": " + output + ", \"outputLength\": " + Number(request->outputLength);
  }
  // By now the JSON holds copies of everything needed from the request, and result is a local, so
  // Finish needs nothing from the freed block.
  FreePathRequest(request);
  return Finish(result, json + "}");
}

int RunAll(const XmlArgs& args, const std::string& text) {
  std::vector<const char*> paths;
  // These pointers lead into the strings of args.paths, which must stay unchanged while the vector
  // is in use.
  for (const PathArg& arg : args.paths) paths.push_back(arg.path.c_str());
  MultiPathRequest* multi = nullptr;
  if (MakeMultiPathRequest(&multi, text.c_str(), paths.data(),
                           static_cast<std::uint32_t>(paths.size())) != 0) {
    std::fprintf(stderr, "pushscan xml: the request could not be made\n");
    return kExitFailure;
  }
  const std::int32_t result = GetAllPathValues(multi);
  std::string json = "{\"result\": " + std::to_string(result) +
                     ", \"stopOffset\": " + Number(multi->stopOffset) + ", \"entries\": [";
  for (std::uint32_t i = 0; i < multi->entryCount; ++i) {
    const MultiPathEntry& entry = multi->entries[i];
    json += std::string(i == 0 ? "" : ", ") + "{\"status\": " + std::to_string(entry.status) +
            ", \"spans\": [";
    // A path without a match has a span count of zero, so the loop is skipped and the entry shows
    // "spans": [].
    for (std::uint32_t k = 0; k < entry.spanCount; ++k) {
      json += std::string(k == 0 ? "{" : ", {") +
              SpanJson(multi->document, entry.spans[k].offset, entry.spans[k].length) + "}";
    }
    json += "]}";
  }
  FreeMultiPathRequest(multi);
  return Finish(result, json + "]}");
}

}  // namespace

int RunXml(int argc, char** argv) {
  // Help is looked for before the verb is checked, so it also works with a missing or unknown
  // verb.
  for (int i = 1; i < argc; ++i) {
    if (IsHelp(argv[i])) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
  }
  if (argc < 2) return UsageError("no verb given");
  int failure = kExitUsage;
  const std::optional<XmlArgs> args = ParseArgs(argc, argv, &failure);
  if (!args) return failure;
  const std::optional<std::string> text = ReadInput("pushscan xml", args->file.c_str());
  if (!text) return kExitUsage;
  // 0x7FFFFFFF is 2147483647, the largest signed 32-bit number; a document of exactly that many
  // bytes still passes.
  if (text->size() > 0x7FFFFFFF) return UsageError("document too large: ", args->file.c_str());
  // Measured with strlen and not size(), because the document is passed on as a zero-terminated
  // text that ends at its first zero byte. A start equal to the length is accepted: a text of 10
  // bytes allows 0 to 10.
  if (args->start > std::strlen(text->c_str())) {
    return UsageError("start offset beyond the end of the document");
  }
  return args->verb == "get-all" ? RunAll(*args, *text) : RunSingle(*args, *text);
}

}  // namespace pushscan::cli
