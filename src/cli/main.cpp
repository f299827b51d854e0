/*
 * Passes the arguments and standard streams to RunFurlox, whose result becomes the exit status.
 */
#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    return furlox::RunFurlox(argc, argv, std::cout, std::cerr);
}
