// What to do about a device node this user may not open, from whether the udev rule is installed and the ACL names the user.
#include "host/device/permission_advice.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "pushscan_config.h"

namespace pushscan::cli {

std::string InstalledUdevRule() {
  for (const char* dir : {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                          "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
    const std::string path = std::string(dir) + "/" + kUdevRuleName;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return path;
  }
  return "";
}

// The on-disk form of the ACL: a 4-byte version, then 8-byte tag/perm/id entries.
bool AclNamesUser(const std::string& node) {
  std::uint8_t acl[512];
  const ssize_t size = getxattr(node.c_str(), "system.posix_acl_access", acl, sizeof acl);
  for (ssize_t at = 4; size > 4 && at + 8 <= size; at += 8) {
    std::uint16_t tag, perm;
    std::uint32_t id;
    std::memcpy(&tag, acl + at, 2);
    std::memcpy(&perm, acl + at + 2, 2);
    std::memcpy(&id, acl + at + 4, 4);
    if (tag == 0x02 && id == getuid() && (perm & 6) == 6) return true;  // ACL_USER with rw
  }
  return false;
}

std::string PermissionFix(const std::string& installedRule, bool aclNamesUser) {
  if (installedRule.empty()) {
    return "install pushscan's udev rule (" + std::string(kUdevRuleName) +
           ") into /etc/udev/rules.d (pushscan's package puts it in /usr/lib/udev/rules.d; it "
           "gives the user at the seat access through uaccess), then run `sudo udevadm control "
           "--reload` and `sudo udevadm trigger`, or plug the device in again";
  }
  if (!aclNamesUser) {
    return "uaccess gives access to the user of the local session at the seat: log in at this "
           "computer (not only over ssh), then plug the device in again or run `sudo udevadm "
           "trigger`";
  }
  // The ACL names the user, yet open was refused: the node's owner or a group took it back.
  return "the node's ACL names you, yet open was refused: check the node's mode and groups (ls "
         "-l, getfacl), then plug the device in again";
}

}  // namespace pushscan::cli
