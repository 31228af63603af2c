// consumer: uses the installed command protocol, XML path engine and event file.
#include <cstdio>
#include <cstring>
#include <string>

#include "eventfile/eventfile.h"
#include "protocol/protocol.h"
#include "pushscan_config.h"
#include "runtime/memory_text.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  pushscan::ProtocolStatus status = 1;
  char* document = pushscan::BuildCommandDocument(pushscan::kModeShift, nullptr, 0, &status);
  if (status != 0 || document == nullptr || std::strstr(document, "ModeShift") == nullptr) return 1;
  pushscan::FreeBlock(document);
  // An event file written and picked up again in the given directory.
  std::uint8_t data[32] = {0, 0, 0, 0, 7};
  if (pushscan::WriteEventFileIn(argv[1], pushscan::kModelName, 1234, data, 32) != 0) return 1;
  pushscan::EventFileRecord record{};
  if (pushscan::FindEventFileIn(argv[1], {pushscan::kModelName}, &record) != 0) return 1;
  if (record.port != 1234 || record.eventData[4] != 7) return 1;
  std::printf("consumer ok: %s\n", record.deviceName);
  return 0;
}
