// The one JSON writer of pushscan's output: ordered objects, texts checked as UTF-8, one line each.
#include "host/cli/json_writer.h"

#include "runtime/utf8.h"

namespace pushscan::cli {

Json JsonText(std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = DecodeUtf8(bytes, i, nullptr);
    if (n == 0) {
      text += kReplacement;
      ++i;
    } else {
      text.append(bytes.substr(i, n));
      i += n;
    }
  }
  return Json(std::move(text));
}

std::string JsonLine(const Json& value) {
  // Every text went through JsonText; replacing rather than throwing keeps a
  // text set directly from ever ending the program.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

bool PrintJson(const CommandHelp& help, const Json& value) {
  return WriteOut(help, JsonLine(value) + "\n");
}

}  // namespace pushscan::cli
