# Quoting of installed paths for the user unit's ExecStart= and for the shell
# commands the install summary prints, so that a prefix such as "/opt/my apps"
# (spaces, $, %) stays one word.

# A word for sh: as it is when it holds only safe characters, else in single
# quotes, each ' inside written '\''.
function(pushscan_shell_quote text out)
  if(text MATCHES "^[A-Za-z0-9_./:=@%+,-]+$")
    set(${out} "${text}" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "'" "'\\''" quoted "${text}")
  set(${out} "'${quoted}'" PARENT_SCOPE)
endfunction()

# What systemd's unit syntax reads in a word quoted with quote: \ starts a
# C-style escape, the quote ends it, % starts a specifier, and (except in the
# executable's name, which systemd takes as it is) $ a variable.
function(pushscan_unit_escape text quote dollars out)
  string(REPLACE "\\" "\\\\" escaped "${text}")
  string(REPLACE "${quote}" "\\${quote}" escaped "${escaped}")
  string(REPLACE "%" "%%" escaped "${escaped}")
  if(dollars)
    string(REPLACE "$" "$$" escaped "${escaped}")
  endif()
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

# PUSHSCAN_UNIT_PROGRAM: bindir/pushscan as ExecStart='s first word, in
# double quotes unless it needs none (systemd refuses an executable whose name
# holds quotes or backslashes, however written). PUSHSCAN_UNIT_SHELL_BINDIR:
# bindir as written inside the shell's double quotes of the action's text,
# which ExecStart= holds in single quotes.
function(pushscan_unit_words bindir)
  set(program "${bindir}/pushscan")
  if(program MATCHES "^[A-Za-z0-9_./:=@+,-]+$")
    set(PUSHSCAN_UNIT_PROGRAM "${program}" PARENT_SCOPE)
  else()
    pushscan_unit_escape("${program}" "\"" OFF word)
    set(PUSHSCAN_UNIT_PROGRAM "\"${word}\"" PARENT_SCOPE)
  endif()
  string(REGEX REPLACE "([\\\\\"$`])" "\\\\\\1" shell "${bindir}")
  pushscan_unit_escape("${shell}" "'" ON word)
  set(PUSHSCAN_UNIT_SHELL_BINDIR "${word}" PARENT_SCOPE)
endfunction()
