# Fails when a shipped program carries test machinery: the variables that put faults in, or
# the hold of a save step. The converter's test build must carry them, which shows that the
# scan finds them where they are. SHIPPED and FAULTS are lists of files separated by "|".
string(REPLACE "|" ";" shipped "${SHIPPED}")
foreach(program IN LISTS shipped)
  file(STRINGS "${program}" found REGEX "TELVAR_CONVERT_TEST|holding at")
  if(found)
    message(FATAL_ERROR "${program} carries test machinery: ${found}")
  endif()
endforeach()
file(STRINGS "${FAULTS}" found REGEX "TELVAR_CONVERT_TEST")
if(NOT found)
  message(FATAL_ERROR "${FAULTS} carries no fault variable: the scan finds nothing")
endif()
message(STATUS "no test machinery in: ${shipped}")
