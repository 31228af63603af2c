// The control socket's lines: one JSON object a line, asked and answered; encoded and decoded without I/O.
#include "host/control/protocol.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "host/cli/json_writer.h"
#include "host/cli/util.h"

namespace pushscan::cli {
namespace {

// A locationID as every command writes it (LocationText's form), without
// linking the device library into the socket's.
std::string Location(std::int32_t location) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(location));
  return text;
}

constexpr const char* kHolderWords[] = {"watch", "action", "release", "program", "nobody"};

// A whole number from low to high at key, or nullopt (with *error) when it is
// there and is not one; *present tells whether it was there.
std::optional<long long> WholeNumber(const Json& object, const char* key, long long low,
                                     long long high, bool* present, std::string* error) {
  const auto found = object.find(key);
  *present = found != object.end();
  if (!*present) return std::nullopt;
  if (!found->is_number_integer()) {
    *error = std::string(key) + " must be a whole number";
    return std::nullopt;
  }
  // An unsigned value past LLONG_MAX reads as negative: out of range either way.
  const long long value =
      found->is_number_unsigned() && found->get<unsigned long long>() > LLONG_MAX
          ? -1
          : found->get<long long>();
  if (value < low || value > high) {
    *error =
        std::string(key) + " must be from " + std::to_string(low) + " to " + std::to_string(high);
    return std::nullopt;
  }
  return value;
}

bool ParseObject(std::string_view line, Json* object, std::string* error) {
  *object = Json::parse(line.begin(), line.end(), nullptr, false);
  if (object->is_discarded() || !object->is_object()) {
    *error = "not one JSON object";
    return false;
  }
  return true;
}

bool DecodeRelease(const Json& object, ControlAsk* ask, std::string* error) {
  bool present = false;
  const std::optional<long long> seconds =
      WholeNumber(object, "seconds", 1, kMaxReleaseSeconds, &present, error);
  if (!present) *error = "a release needs seconds";
  if (!seconds) return false;
  const std::optional<long long> pid = WholeNumber(object, "pid", 1, INT_MAX, &present, error);
  if (present && !pid) return false;
  ask->kind = ControlRequestKind::kRelease;
  ask->seconds = static_cast<int>(*seconds);
  ask->pid = pid ? static_cast<pid_t>(*pid) : 0;
  return true;
}

// A string member, or "" when absent; false when it is there and not a string.
bool Text(const Json& object, const char* key, std::string* out) {
  const auto found = object.find(key);
  if (found == object.end()) return true;
  if (!found->is_string()) return false;
  *out = found->get<std::string>();
  return true;
}

bool DecodeStatus(const Json& object, ControlStatus* status, std::string* error) {
  const std::optional<ControlHolder> holder =
      HolderFromWord(object.find("holder")->get_ref<const std::string&>());
  if (!holder) {
    *error = "an unknown holder";
    return false;
  }
  status->holder = *holder;
  bool present = false;
  const std::optional<long long> pid = WholeNumber(object, "pid", 1, INT_MAX, &present, error);
  if (present && !pid) return false;
  status->pid = pid ? static_cast<pid_t>(*pid) : 0;
  if (const auto seconds = object.find("seconds"); seconds != object.end()) {
    if (!seconds->is_number() || !std::isfinite(seconds->get<double>()) ||
        seconds->get<double>() < 0) {
      *error = "seconds must be a number not below 0";
      return false;
    }
    status->seconds = seconds->get<double>();
  }
  std::string location;
  if (!Text(object, "name", &status->name) || !Text(object, "detail", &status->detail) ||
      !Text(object, json_key::kLocation, &location)) {
    *error = "name, detail and location must be texts";
    return false;
  }
  if (!location.empty()) {
    status->location = ParseLocationId(location.c_str());
    if (!status->location) {
      *error = "location must be a locationID";
      return false;
    }
  }
  return true;
}

void EncodeStatus(const ControlStatus& status, Json* out) {
  (*out)["holder"] = HolderWord(status.holder);
  if (status.pid > 0) (*out)["pid"] = status.pid;
  if (!status.name.empty()) (*out)["name"] = JsonText(status.name);
  if (status.holder == ControlHolder::kAction || status.holder == ControlHolder::kRelease) {
    (*out)["seconds"] = std::round(status.seconds * 10) / 10;
  }
  if (status.location) (*out)[json_key::kLocation] = Location(*status.location);
  if (!status.detail.empty()) (*out)["detail"] = JsonText(status.detail);
}

}  // namespace

const char* HolderWord(ControlHolder holder) { return kHolderWords[static_cast<int>(holder)]; }

std::optional<ControlHolder> HolderFromWord(std::string_view word) {
  for (int i = 0; i < static_cast<int>(std::size(kHolderWords)); ++i) {
    if (word == kHolderWords[i]) return static_cast<ControlHolder>(i);
  }
  return std::nullopt;
}

std::string EncodeRequest(const ControlAsk& ask) {
  Json out;
  switch (ask.kind) {
    case ControlRequestKind::kRelease:
      out["request"] = "release";
      out["seconds"] = ask.seconds;
      if (ask.pid > 0) out["pid"] = ask.pid;
      break;
    case ControlRequestKind::kEnd: out["request"] = "end"; break;
    case ControlRequestKind::kStatus: out["request"] = "status"; break;
  }
  return JsonLine(out) + "\n";
}

bool DecodeRequest(std::string_view line, ControlAsk* ask, std::string* error) {
  Json object;
  if (!ParseObject(line, &object, error)) return false;
  const auto request = object.find("request");
  if (request == object.end() || !request->is_string()) {
    *error = "no request named";
    return false;
  }
  const std::string& word = request->get_ref<const std::string&>();
  if (word == "release") return DecodeRelease(object, ask, error);
  if (word == "end" || word == "status") {
    *ask = ControlAsk{};
    ask->kind = word == "end" ? ControlRequestKind::kEnd : ControlRequestKind::kStatus;
    return true;
  }
  *error = "an unknown request (release, end and status are known)";
  return false;
}

std::string EncodeAnswer(const ControlAnswer& answer) {
  Json out;
  out["ok"] = answer.ok;
  if (!answer.ok) out["error"] = JsonText(answer.error);
  if (answer.watchPid > 0) out["watch"] = answer.watchPid;
  if (answer.status) EncodeStatus(*answer.status, &out);
  return JsonLine(out) + "\n";
}

bool DecodeAnswer(std::string_view line, ControlAnswer* answer, std::string* error) {
  Json object;
  if (!ParseObject(line, &object, error)) return false;
  const auto ok = object.find("ok");
  if (ok == object.end() || !ok->is_boolean()) {
    *error = "no ok";
    return false;
  }
  *answer = ControlAnswer{};
  answer->ok = ok->get<bool>();
  if (!Text(object, "error", &answer->error) || (!answer->ok && answer->error.empty())) {
    *error = "a refusal needs its error as a text";
    return false;
  }
  bool present = false;
  const std::optional<long long> watch = WholeNumber(object, "watch", 1, INT_MAX, &present, error);
  if (present && !watch) return false;
  answer->watchPid = watch ? static_cast<pid_t>(*watch) : 0;
  const auto holder = object.find("holder");
  if (holder == object.end()) return true;
  if (!holder->is_string()) {
    *error = "an unknown holder";
    return false;
  }
  answer->status.emplace();
  return DecodeStatus(object, &*answer->status, error);
}

}  // namespace pushscan::cli
