# A man page from a program's own --help (or --help-all), so that the page and the program's
# command table cannot disagree; the help ends with the program's exit codes. Run as a script:
#   cmake -DPROGRAM=path -DNAME=name -DSUMMARY=text -DVERSION=text -DHELP=--help -DOUT=file.1
#         -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} ${HELP} OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${HELP} exited ${result}")
endif()
# troff: a backslash is written \e, and a line must not start with a control character.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TIMESTAMP today "%Y-%m-%d" UTC)
file(WRITE ${OUT} ".TH ${NAME} 1 \"${today}\" \"${VERSION}\" \"Station commands\"\n"
  ".SH NAME\n${NAME} \\- ${SUMMARY}\n"
  ".SH DESCRIPTION\n.nf\n${help}.fi\n"
  ".SH SEE ALSO\nThe station's README.md and STATIONTOOL.md.\n")
