/*
 * Passes each libFuzzer input unchanged to FuzzOne and returns its result.
 */
#include "harness_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return furlox::fuzz::import::FuzzOne(data, size);
}
