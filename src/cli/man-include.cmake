# Writes the help2man include file of furlox(1): each command's help text as a section of its
# own, then the exit status and the files. Run as: cmake -DFURLOX=program -DOUT=file -P this.
set(text "[COMMANDS]\n")
foreach(command horse chart race card trainer jockey calendar stats make-sample import)
    execute_process(COMMAND "${FURLOX}" ${command} --help
        OUTPUT_VARIABLE help RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "furlox ${command} --help failed")
    endif()
    # Backslashes are roff's escape; a line that begins with a full stop or an apostrophe
    # would be a request.
    string(REPLACE "\\" "\\e" help "${help}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
    string(APPEND text ".SS ${command}\n.nf\n${help}.fi\n")
endforeach()
string(APPEND text "[EXIT STATUS]\n0 success; 1 not found; 2 usage error (one line on stderr \
naming the fault and the command's --help); 3 data error (a data file cannot be read, an import \
skipped something) or output that cannot be written.\n")
string(APPEND text "[FILES]\n.TP\n~/Vellacor/Furlox/Data/\nthe data folder used without \
--data: the twelve data files.\n")
string(APPEND text "[SEE ALSO]\nThe JSON documents of --json are described in json.md, \
installed as share/doc/furlox/json.md under the folder furlox is installed into \
(~/Vellacor/Furlox/share/doc/furlox/json.md for a user's install).\n")
file(WRITE "${OUT}" "${text}")
