// The fixed command templates and the paths shared by documents and answers.
#pragma once

#include <cstdint>

#include "protocol/protocol.h"

namespace pushscan::protocol_detail {

// Where a template's variable values go; the conditions read the template's own "%s".
inline constexpr char kServiceTypePath[] = "cmd/ivec:contents/ivec:param_set servicetype";
inline constexpr char kTemplateBidiPath[] =
    "cmd/ivec:contents/ivec:param_set servicetype=\"%s\"/ivec:bidi";
inline constexpr char kTemplateJobIdPath[] =
    "cmd/ivec:contents/ivec:param_set servicetype=\"%s\"/ivec:jobID";
inline constexpr char kTemplateModePath[] =
    "cmd/ivec:contents/ivec:param_set servicetype=\"%s\"/mfx:ijmode";

// An attribute span keeps its quotes, so the new value carries its own.
inline constexpr char kScanServiceValue[] = "\"scan\"";

// The most pairs that a template fills.
inline constexpr std::uint32_t kMostTemplatePairs = 3;

struct CommandTemplate {
  const char* text;
  std::uint32_t length;
  std::uint32_t pairCount;
};

// The template of kind, or null for a kind outside the table.
const CommandTemplate* FindCommandTemplate(CommandKind kind);

}  // namespace pushscan::protocol_detail
