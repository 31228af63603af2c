// The engine operations seen by callers: GetPathValues, its lenient form, SetPathValues, GetAllPathValues.
#include <gtest/gtest.h>

#include "tests/xmlpath/xml_fixtures.h"

namespace pushscan::testing {
namespace {

TEST(GetPathValues, ReadsTheValuesOfADeviceAnswer) {
  const std::string answer = Doc(
      R"(<p:contents><p:operation>StartJobResponse</p:operation>)"
      R"(<p:param_set servicetype="scan"><p:jobID> 42 </p:jobID><p:response>OK</p:response>)"
      R"(</p:param_set></p:contents>)");
  Request request(answer, {At("cmd/ivec:contents/ivec:param_set servicetype"),
                           At("cmd/ivec:contents/ivec:operation"),
                           At(R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:jobID)"),
                           At(R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response)"),
                           At(R"(cmd/ivec:contents/ivec:param_set servicetype="scan"/ivec:response_detail)")});
  ASSERT_EQ(request.init(), kStatusOk);
  EXPECT_EQ(GetPathValues(request.get()), 0);
  EXPECT_EQ(request.Span(0), "\"scan\"");
  EXPECT_EQ(request.Span(1), "StartJobResponse");
  EXPECT_EQ(request.Span(2), "42");
  EXPECT_EQ(request.Span(3), "OK");
  EXPECT_EQ(request.entry(4).status, kPathNotFound);
  EXPECT_EQ(request->stopOffset, answer.size());
}

TEST(SetPathValues, FillsTheModeShiftTemplate) {
  const std::string text = ModeShiftTemplate();
  Request request(text, {Set("cmd/ivec:contents/ivec:param_set servicetype", "\"scan\""),
                         Set(R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/mfx:ijmode)", "1"),
                         Set(R"(cmd/ivec:contents/ivec:param_set servicetype="%s"/ivec:jobID)", " ")});
  ASSERT_EQ(request.init(), kStatusOk);
  ASSERT_EQ(SetPathValues(request.get()), 0);
  std::string expected = text;
  expected.replace(expected.find("<mfx:ijmode>%s") + 12, 2, "1");
  expected.replace(expected.find("00000001"), 8, " ");
  expected.replace(expected.find("\"%s\""), 4, "\"scan\"");
  EXPECT_EQ(request.Output(), expected);
}

}  // namespace
}  // namespace pushscan::testing
