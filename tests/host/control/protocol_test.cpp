// The control socket's lines, from strings: what is taken, what is refused and why, and answers both ways.
#include "host/control/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace pushscan::cli {
namespace {

// Runs literal lines through the control protocol's encoders and decoders and compares what comes
// out. Decoding fills a ControlAsk or ControlAnswer, or returns false with a reason, which the
// tables match by a fragment so that the words around it may change. The encoders end their line
// with a newline, while the decoders are given the line without one, so the round trips cut the
// last byte off before reading back. Rows that must be refused still fill kind, seconds and pid,
// but those values are not compared.
struct RequestCase {
  const char* line;
  bool taken;
  ControlRequestKind kind;
  int seconds;
  pid_t pid;
  const char* error;  // a part of the refusal
};

TEST(ControlProtocol, RequestsAreTakenOrRefusedInWords) {
  using K = ControlRequestKind;
  // The rows sit on the edges of each range: 1 and 86400 seconds are taken, 0 and 86401 are not.
  // 18446744073709551615 is 2^64 - 1, which would turn into -1 in a signed 64-bit integer, and
  // 4294967296 is 2^32, which would turn into 0 in a 32-bit pid; both must be refused by their
  // full value, before any narrowing. An unknown field such as "later" is ignored, but a known
  // field of the wrong type is refused, even a null pid.
  const RequestCase cases[] = {
      {R"({"request":"release","seconds":300})", true, K::kRelease, 300, 0, ""},
      {R"({"request":"release","seconds":1,"pid":4242})", true, K::kRelease, 1, 4242, ""},
      {R"({"request":"release","seconds":86400,"later":"ignored"})", true, K::kRelease, 86400, 0,
       ""},
      {R"({"request":"end"})", true, K::kEnd, 0, 0, ""},
      {R"( {"request":"status"} )", true, K::kStatus, 0, 0, ""},
      {"", false, K::kStatus, 0, 0, "not one JSON object"},
      {R"({"request":"end"} x)", false, K::kStatus, 0, 0, "not one JSON object"},
      {R"(["release"])", false, K::kStatus, 0, 0, "not one JSON object"},
      {"{\"request\":\"end\",\"x\":\"\xff\"}", false, K::kStatus, 0, 0, "not one JSON object"},
      {R"({})", false, K::kStatus, 0, 0, "no request named"},
      {R"({"request":5})", false, K::kStatus, 0, 0, "no request named"},
      {R"({"request":"reboot"})", false, K::kStatus, 0, 0, "an unknown request"},
      {R"({"request":"release"})", false, K::kStatus, 0, 0, "a release needs seconds"},
      {R"({"request":"release","seconds":0})", false, K::kStatus, 0, 0, "from 1 to 86400"},
      {R"({"request":"release","seconds":86401})", false, K::kStatus, 0, 0, "from 1 to 86400"},
      {R"({"request":"release","seconds":-5})", false, K::kStatus, 0, 0, "from 1 to 86400"},
      {R"({"request":"release","seconds":18446744073709551615})", false, K::kStatus, 0, 0,
       "from 1 to 86400"},
      {R"({"request":"release","seconds":2.5})", false, K::kStatus, 0, 0, "whole number"},
      {R"({"request":"release","seconds":"300"})", false, K::kStatus, 0, 0, "whole number"},
      {R"({"request":"release","seconds":300,"pid":0})", false, K::kStatus, 0, 0, "pid must be"},
      {R"({"request":"release","seconds":300,"pid":4294967296})", false, K::kStatus, 0, 0,
       "pid must be"},
      {R"({"request":"release","seconds":300,"pid":null})", false, K::kStatus, 0, 0,
       "pid must be a whole number"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.line);
    ControlAsk ask;
    std::string error;
    ASSERT_EQ(DecodeRequest(c.line, &ask, &error), c.taken) << error;
    // After a refusal only the reason counts; ask is not looked at, so the decoder may leave
    // anything in it.
    if (!c.taken) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(ask.kind, c.kind);
    EXPECT_EQ(ask.seconds, c.seconds);
    EXPECT_EQ(ask.pid, c.pid);
  }
}

TEST(ControlProtocol, RequestsAreOneLineEachAndReadBack) {
  ControlAsk release{ControlRequestKind::kRelease, 300, 4242};
  // A pid of 0 stands for no pid: the line below carries no "pid" field, and reading it back gives
  // 0 again.
  ControlAsk plain{ControlRequestKind::kRelease, 60, 0};
  ControlAsk end{ControlRequestKind::kEnd, 0, 0};
  // Left at its defaults on purpose: this pins that a ControlAsk nobody filled in asks for the
  // status and so changes nothing.
  ControlAsk status{};
  const std::pair<ControlAsk, const char*> cases[] = {
      {release, "{\"request\":\"release\",\"seconds\":300,\"pid\":4242}\n"},
      {plain, "{\"request\":\"release\",\"seconds\":60}\n"},
      {end, "{\"request\":\"end\"}\n"},
      {status, "{\"request\":\"status\"}\n"},
  };
  for (const auto& [ask, line] : cases) {
    const std::string encoded = EncodeRequest(ask);
    EXPECT_EQ(encoded, line);
    ControlAsk back;
    std::string error;
    ASSERT_TRUE(
        DecodeRequest(std::string_view(encoded).substr(0, encoded.size() - 1), &back, &error))
        << error;
    EXPECT_EQ(back.kind, ask.kind);
    EXPECT_EQ(back.seconds, ask.seconds);
    EXPECT_EQ(back.pid, ask.pid);
  }
}

ControlAnswer WithStatus(ControlHolder holder, pid_t pid, double seconds) {
  ControlAnswer answer;
  // The fields not set here keep their defaults, and the expected lines show that an empty name,
  // location or detail is left out, as is a pid of 0.
  answer.watchPid = 1234;
  answer.status.emplace();
  answer.status->holder = holder;
  answer.status->pid = pid;
  answer.status->seconds = seconds;
  return answer;
}

TEST(ControlProtocol, AnswersAreEncodedAndReadBack) {
  ControlAnswer refusal;
  refusal.ok = false;
  refusal.error = "an action holds the device";
  refusal.watchPid = 1234;
  ControlAnswer program = WithStatus(ControlHolder::kProgram, 777, 0);
  // The byte \xff cannot stand in JSON text, so the encoder puts U+FFFD (ef bf bd) in its place,
  // and the name does not come back as it went in.
  program.status->name = "scan\xffimage";  // a name from /proc is bytes, not always UTF-8
  program.status->location = 0x01300000;
  program.status->detail = "it holds interface 0";
  // Seconds are written with one decimal, so 6.34 becomes 6.3 and 300 becomes 300.0. With nobody
  // holding the device they are dropped, although 12 was set. The location travels as a string of
  // eight hex digits, not as a number.
  const std::pair<ControlAnswer, const char*> cases[] = {
      {refusal, R"({"ok":false,"error":"an action holds the device","watch":1234})"},
      {WithStatus(ControlHolder::kWatch, 0, 0), R"({"ok":true,"watch":1234,"holder":"watch"})"},
      {WithStatus(ControlHolder::kAction, 4242, 6.34),
       R"({"ok":true,"watch":1234,"holder":"action","pid":4242,"seconds":6.3})"},
      {WithStatus(ControlHolder::kRelease, 0, 300),
       R"({"ok":true,"watch":1234,"holder":"release","seconds":300.0})"},
      {WithStatus(ControlHolder::kNobody, 0, 12), R"({"ok":true,"watch":1234,"holder":"nobody"})"},
      {program,
       "{\"ok\":true,\"watch\":1234,\"holder\":\"program\",\"pid\":777,\"name\":"
       "\"scan\xef\xbf\xbdimage\",\"location\":\"0x01300000\",\"detail\":\"it holds "
       "interface 0\"}"},
  };
  for (const auto& [answer, line] : cases) {
    const std::string encoded = EncodeAnswer(answer);
    EXPECT_EQ(encoded, std::string(line) + "\n");
    ControlAnswer back;
    std::string error;
    ASSERT_TRUE(
        DecodeAnswer(std::string_view(encoded).substr(0, encoded.size() - 1), &back, &error))
        << error;
    EXPECT_EQ(back.ok, answer.ok);
    EXPECT_EQ(back.error, answer.error);
    EXPECT_EQ(back.watchPid, answer.watchPid);
    ASSERT_EQ(back.status.has_value(), answer.status.has_value());
    // The refusal carries no status, and the assertion above has made sure that both sides agree
    // on that, so there is nothing more to compare.
    if (!back.status) continue;
    // Name and seconds are left out of the comparison because encoding may change them: the bad
    // byte is replaced, 6.34 is rounded and the 12 seconds are not sent. The exact line checked
    // above covers both.
    EXPECT_EQ(back.status->holder, answer.status->holder);
    EXPECT_EQ(back.status->pid, answer.status->pid);
    EXPECT_EQ(back.status->location, answer.status->location);
    EXPECT_EQ(back.status->detail, answer.status->detail);
  }
}

TEST(ControlProtocol, AnswersThatCannotBeReadAreRefused) {
  // An "ok" that is the text "true" counts as missing, so a malformed answer cannot pass for
  // consent. A refusal without a readable error is itself refused, since the asker would have no
  // reason to show.
  const std::pair<const char*, const char*> cases[] = {
      {"yes", "not one JSON object"},
      {R"({"watch":1})", "no ok"},
      {R"({"ok":"true"})", "no ok"},
      {R"({"ok":false})", "a refusal needs its error"},
      {R"({"ok":false,"error":7})", "a refusal needs its error"},
      {R"({"ok":true,"watch":-1})", "watch must be"},
      {R"({"ok":true,"holder":"cat"})", "an unknown holder"},
      {R"({"ok":true,"holder":3})", "an unknown holder"},
      {R"({"ok":true,"holder":"action","seconds":-1})", "seconds must be"},
      {R"({"ok":true,"holder":"action","pid":"4242"})", "pid must be"},
      {R"({"ok":true,"holder":"program","name":5})", "must be texts"},
      {R"({"ok":true,"holder":"watch","location":"somewhere"})", "a locationID"},
  };
  for (const auto& [line, why] : cases) {
    SCOPED_TRACE(line);
    ControlAnswer answer;
    std::string error;
    EXPECT_FALSE(DecodeAnswer(line, &answer, &error));
    EXPECT_NE(error.find(why), std::string::npos) << error;
  }
}

TEST(ControlProtocol, HolderWordsReadBack) {
  // The holders are listed by hand, so a new ControlHolder value has to be added here to be
  // covered.
  for (ControlHolder holder :
       {ControlHolder::kWatch, ControlHolder::kAction, ControlHolder::kRelease,
        ControlHolder::kProgram, ControlHolder::kNobody}) {
    EXPECT_EQ(HolderFromWord(HolderWord(holder)), holder);
  }
  // Words are matched with their case, and an unknown one gives no value instead of some default
  // holder.
  EXPECT_EQ(HolderFromWord("Watch"), std::nullopt);
}

}  // namespace
}  // namespace pushscan::cli
