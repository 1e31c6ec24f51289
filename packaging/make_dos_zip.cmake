# cmake -P make_dos_zip.cmake: BATKIT.ZIP for DOS and FreeDOS users.
#
#   -DSOURCE=<repository> -DDOS_DIR=<the .COM programs> -DSTAGE=<scratch
#   directory> -DZIP=<the zip to write> -DMANDOC=<mandoc> -DLSM=<BATKIT.LSM>
#
# README.TXT at the top, where a DOS user looks first; BIN\ the four
# programs; DOC\ a page for each program, formatted from its manual page;
# EXAMPLES\ the screen files and DEMO.BAT; APPINFO\BATKIT.LSM.  Every
# text file is ASCII (so code page 437) with CR LF line ends and lines of
# at most 79 columns, which a DOS screen of 80 shows without wrapping;
# every name is 8.3.
cmake_minimum_required(VERSION 3.25)

set(programs SCRSHOW SCRFIND SCRCOLOR ENVTEST)
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/BIN ${STAGE}/DOC ${STAGE}/EXAMPLES ${STAGE}/APPINFO)

string(ASCII 8 backspace)
string(ASCII 13 cr)

# dos_text(<output> <text>): the text with CR LF line ends; it must be
# plain ASCII, which code page 437 shares, without tabs, in lines of at
# most 79 characters.
function(dos_text output text)
  string(REGEX MATCH "[^\n -~]" odd "${text}")
  if(NOT odd STREQUAL "")
    message(FATAL_ERROR "${output}: a character that is not plain ASCII")
  endif()
  string(REPEAT "[^\n]" 80 eighty)
  string(REGEX MATCH "${eighty}[^\n]*" long "${text}")
  if(NOT long STREQUAL "")
    message(FATAL_ERROR "${output}: a line longer than 79 characters: ${long}")
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "${cr}\n" text "${text}")
  file(WRITE ${output} "${text}")
endfunction()

foreach(program IN LISTS programs)
  file(COPY_FILE ${DOS_DIR}/${program}.COM ${STAGE}/BIN/${program}.COM)
  string(TOLOWER ${program} page)
  execute_process(
    COMMAND ${MANDOC} -T ascii -O width=76 ${SOURCE}/man/${page}.1
    OUTPUT_VARIABLE text
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc could not format man/${page}.1")
  endif()
  # mandoc's bold and underline are overstrikes: keep the last character.
  string(REGEX REPLACE ".${backspace}" "" text "${text}")
  dos_text(${STAGE}/DOC/${program}.TXT "${text}")
endforeach()

file(READ ${SOURCE}/packaging/dos/README.TXT text)
dos_text(${STAGE}/README.TXT "${text}")
file(READ ${SOURCE}/packaging/dos/DEMO.BAT text)
dos_text(${STAGE}/EXAMPLES/DEMO.BAT "${text}")
foreach(name menu notice)
  string(TOUPPER ${name} upper)
  file(READ ${SOURCE}/examples/${name}.txt text)
  dos_text(${STAGE}/EXAMPLES/${upper}.TXT "${text}")
endforeach()
file(READ ${LSM} text)
dos_text(${STAGE}/APPINFO/BATKIT.LSM "${text}")

file(REMOVE ${ZIP}.tmp)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP}.tmp --format=zip
    "--mtime=2026-12-22 00:00:00 UTC" README.TXT APPINFO BIN DOC EXAMPLES
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the zip could not be written")
endif()
file(RENAME ${ZIP}.tmp ${ZIP})
