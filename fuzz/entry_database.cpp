/*
 * Hands each libFuzzer input to the database harness and returns its result.
 */
#include "harness_database.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return furlox::fuzz::database::FuzzOne(data, size);
}
