# Writes the text file `in` as a DOS text file `out`: every line ended by
# CR LF, and nothing outside 7-bit ASCII (the same bytes in CP437).
file(READ ${in} text)
if(NOT text MATCHES "^[\t\n -~]*$")
  message(FATAL_ERROR "${in}: only printable ASCII, tabs and line ends belong in a DOS text")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${out} "${text}")
