/*
 * Hands each libFuzzer input to the history harness and returns its result.
 */
#include "harness_history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return furlox::fuzz::history::FuzzOne(data, size);
}
