# Install-time summary: where the udev rule and the user unit went, what to run
# next so that udev and systemd --user use them, and how to uninstall.
# In: CMAKE_INSTALL_PREFIX, PUSHSCAN_UDEV_RULES_DIR, PUSHSCAN_SYSTEMD_USER_DIR,
# PUSHSCAN_UDEV_RULE_NAME, PUSHSCAN_INSTALL_UDEV_RULE, PUSHSCAN_BUILD_DIR.

# cmake_install.cmake runs without the project's policies.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/Quoting.cmake")

# A staged install (DESTDIR, as packaging tools do) is not where things run.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  cmake_policy(POP)
  return()
endif()

function(pushscan_absolute dir out)
  if(IS_ABSOLUTE "${dir}")
    cmake_path(SET path NORMALIZE "${dir}")
  else()
    cmake_path(SET path NORMALIZE "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  string(REGEX REPLACE "(.)/$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The folders udev reads rules from (systemd-udevd, merged or split /usr).
set(udev_dirs /etc/udev/rules.d /run/udev/rules.d /usr/local/lib/udev/rules.d /usr/lib/udev/rules.d
  /lib/udev/rules.d)

# The folders systemd --user reads units from: its own answer when it can give one.
set(unit_dirs)
find_program(pushscan_analyze systemd-analyze)
if(pushscan_analyze)
  execute_process(COMMAND ${pushscan_analyze} --user unit-paths
    OUTPUT_VARIABLE unit_paths RESULT_VARIABLE analyzed ERROR_QUIET)
  if(analyzed EQUAL 0)
    string(REPLACE "\n" ";" unit_dirs "${unit_paths}")
  endif()
endif()
if(NOT unit_dirs)
  set(unit_dirs "$ENV{HOME}/.config/systemd/user" /etc/systemd/user "$ENV{HOME}/.local/share/systemd/user"
    /usr/local/share/systemd/user /usr/share/systemd/user /usr/local/lib/systemd/user /usr/lib/systemd/user)
endif()

pushscan_absolute("${PUSHSCAN_UDEV_RULES_DIR}" rule_dir)
pushscan_absolute("${PUSHSCAN_SYSTEMD_USER_DIR}" unit_dir)
set(rule "${rule_dir}/${PUSHSCAN_UDEV_RULE_NAME}")
set(unit "${unit_dir}/pushscan.service")
# The paths as words of the commands to run.
pushscan_shell_quote("${rule}" rule_word)
pushscan_shell_quote("${unit}" unit_word)
pushscan_shell_quote("${PUSHSCAN_BUILD_DIR}/install_manifest.txt" manifest_word)
set(reload "sudo udevadm control --reload-rules && sudo udevadm trigger --subsystem-match=usb --action=change")

set(text "pushscan is installed below ${CMAKE_INSTALL_PREFIX}.\n")
set(next "")
if(NOT PUSHSCAN_INSTALL_UDEV_RULE)
  string(APPEND text "  udev rule: not installed (PUSHSCAN_INSTALL_UDEV_RULE=OFF)\n")
elseif(rule_dir IN_LIST udev_dirs)
  string(APPEND text "  udev rule: ${rule}\n")
  string(APPEND next "  ${reload}\n")
else()
  string(APPEND text "  udev rule: ${rule} (udev does not read this folder)\n")
  string(APPEND next "  sudo install -m 0644 ${rule_word} /etc/udev/rules.d/\n  ${reload}\n")
endif()
string(APPEND text "  user unit: ${unit}\n")
if(NOT unit_dir IN_LIST unit_dirs)
  string(APPEND next "  systemctl --user link ${unit_word}\n")
endif()
string(APPEND next "  systemctl --user daemon-reload\n  systemctl --user enable --now pushscan.service\n")
string(APPEND text "Next, to use the device without root and start watching at login:\n${next}")
string(APPEND text "To uninstall: xargs -d '\\n' rm -f -- < ${manifest_word}")
if(NOT rule_dir IN_LIST udev_dirs AND PUSHSCAN_INSTALL_UDEV_RULE)
  string(APPEND text " (and the copy in /etc/udev/rules.d)")
endif()
message(STATUS "${text}\n")
cmake_policy(POP)
