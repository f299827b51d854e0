#include <unistd.h>

#include <csignal>
#include <iostream>
#include <ostream>

#include "cli/cli.h"
#include "cli/output_file.h"

int main(int argc, char** argv) {
    // A reader that stops early is no error: the write fails with EPIPE and the run ends with
    // the command's status instead of being killed.
    std::signal(SIGPIPE, SIG_IGN);
    furlox::OutputFile file(STDOUT_FILENO);
    std::ostream out(&file);
    return furlox::RunFurlox(argc, argv, out, std::cerr);
}
