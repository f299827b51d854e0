// Takes the named instance lock, says "held", and keeps it until its input ends.
#include <cstdio>

#include "shell/singleinstance.h"

int main(int argc, char* argv[]) {
    if (argc != 2) return 2;
    furlox::SingleInstance instance(argv[1]);
    if (!instance.TryAcquire(0) || !instance.Owned()) {
        std::puts("busy");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
