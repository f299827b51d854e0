// Furlox32, the handicapping program.
#include "gui/application.h"
#include "gui/program.h"

int main(int argc, char* argv[]) {
    TFurloxApplication app(argc, argv);
    return RunFurlox32(SystemFurlox32Environment());
}
