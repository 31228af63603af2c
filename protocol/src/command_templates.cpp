// The three command templates, each one line, with the build's namespace URIs.
#include "protocol/src/command_templates.h"

#include "protocol/src/fixed_text.h"
#include "pushscan_config.h"

namespace pushscan::protocol_detail {
namespace {

// Joins the XML command texts at compile time from shared pieces and hands them out by command
// kind. Each "%s" is literal text, not a print format: the path engine's rewrite replaces it, and
// the template paths match it in servicetype. The table and its texts are static, so callers never
// release them.
constexpr FixedText kCommonUri(kNamespaceUriCommon);
constexpr FixedText kMakerUri(kNamespaceUriMaker2008);

constexpr FixedText kDeclaration("<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
constexpr auto kJobRoot = kDeclaration + "<cmd xmlns:ivec=\"" + kCommonUri + "\">";
constexpr auto kModeShiftRoot =
    kDeclaration + "<cmd xmlns:ivec=\"" + kCommonUri + "\" xmlns:mfx=\"" + kMakerUri + "\">";
constexpr FixedText kParamSetStart(
    "<ivec:param_set servicetype=\"%s\"><ivec:jobID>00000001</ivec:jobID>");
constexpr FixedText kClose("</ivec:param_set></ivec:contents></cmd>");

constexpr auto kStartJobText = kJobRoot +
                               "<ivec:contents><ivec:operation>StartJob</ivec:operation>" +
                               kParamSetStart + "<ivec:bidi>%s</ivec:bidi>" + kClose;
constexpr auto kEndJobText =
    kJobRoot + "<ivec:contents><ivec:operation>EndJob</ivec:operation>" + kParamSetStart + kClose;
constexpr auto kModeShiftText =
    kModeShiftRoot + "<ivec:contents><ivec:operation>VendorCmd</ivec:operation>" + kParamSetStart +
    "<mfx:ijoperation>ModeShift</mfx:ijoperation><mfx:ijmode>%s</mfx:ijmode>" + kClose;

// Rows follow the order of CommandKind from kStartJob on. The last number must equal the pairs
// that MakeKindPairs makes, 3 for ModeShift: servicetype, mode and job id.
constexpr CommandTemplate kTemplates[] = {
    {kStartJobText.Text(), kStartJobText.Length(), 2},
    {kEndJobText.Text(), kEndJobText.Length(), 2},
    {kModeShiftText.Text(), kModeShiftText.Length(), 3},
};

constexpr bool PairCountsFit() {
  for (const CommandTemplate& model : kTemplates) {
    if (model.pairCount > kMostTemplatePairs) return false;
  }
  return true;
}
static_assert(PairCountsFit(), "a template fills more pairs than its builder holds");

}  // namespace

const CommandTemplate* FindCommandTemplate(CommandKind kind) {
  // Checked before the subtraction below, which would otherwise index outside the table.
  if (kind < kStartJob || kind > kModeShift) return nullptr;
  return &kTemplates[kind - kStartJob];
}

}  // namespace pushscan::protocol_detail
