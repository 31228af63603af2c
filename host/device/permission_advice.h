// What to do about a device node this user may not open: one piece of advice for watch and doctor alike.
#pragma once

#include <string>

namespace pushscan::cli {

// The path of pushscan's installed udev rule; empty when none is installed.
std::string InstalledUdevRule();

// True when the node's POSIX ACL has an entry for this user with read and write.
bool AclNamesUser(const std::string& node);

// The fix for a node without permission, from the facts: which rule is
// installed (empty: none) and whether the node's ACL names the user.
std::string PermissionFix(const std::string& installedRule, bool aclNamesUser);

}  // namespace pushscan::cli
