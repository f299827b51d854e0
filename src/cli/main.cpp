#include <unistd.h>

#include <iostream>
#include <ostream>

#include "cli/cli.h"
#include "cli/output_file.h"

int main(int argc, char** argv) {
    furlox::OutputFile file(STDOUT_FILENO);
    std::ostream out(&file);
    return furlox::RunFurlox(argc, argv, out, std::cerr);
}
