# Install-time choice of the user unit's folder, once the install prefix is known.
# In: CMAKE_INSTALL_PREFIX, PUSHSCAN_SYSTEMD_USER_DIR (empty: choose). Out:
# PUSHSCAN_SYSTEMD_USER_DIR, below the prefix.
#
# systemd --user reads $XDG_DATA_HOME/systemd/user (~/.local/share/systemd/user)
# but not ~/.local/lib/systemd/user, so a prefix whose share/ is the user's data
# home puts the unit there; every other prefix keeps lib/systemd/user, which
# systemd reads below /usr and /usr/local (for others the summary tells the link).
# cmake_install.cmake runs without the project's policies.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

if(PUSHSCAN_SYSTEMD_USER_DIR STREQUAL "")
  set(PUSHSCAN_SYSTEMD_USER_DIR "lib/systemd/user")
  if(NOT "$ENV{XDG_DATA_HOME}" STREQUAL "")
    set(pushscan_data_home "$ENV{XDG_DATA_HOME}")
  elseif(NOT "$ENV{HOME}" STREQUAL "")
    set(pushscan_data_home "$ENV{HOME}/.local/share")
  endif()
  if(DEFINED pushscan_data_home)
    cmake_path(SET pushscan_share NORMALIZE "${CMAKE_INSTALL_PREFIX}/share/")
    cmake_path(SET pushscan_data_home NORMALIZE "${pushscan_data_home}/")
    if(pushscan_share STREQUAL pushscan_data_home)
      set(PUSHSCAN_SYSTEMD_USER_DIR "share/systemd/user")
    endif()
  endif()
endif()
cmake_policy(POP)
