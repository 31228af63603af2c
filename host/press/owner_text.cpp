// A user id as people read it: "uid 1001 (alice)", the name when the system knows one.
#include "host/press/owner_text.h"

#include "host/cli/printable.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace pushscan::cli {

std::string OwnerText(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_name != nullptr && found->pw_name[0] != '\0') {
    text += " (" + Printable(found->pw_name) + ")";
  }
  return text;
}

}  // namespace pushscan::cli
