#pragma once

#include <cstddef>
#include <cstdint>

namespace furlox::fuzz::database {

// One input of the database target (see harness_common.h for its layout).
int FuzzOne(const std::uint8_t* data, std::size_t size);

}  // namespace furlox::fuzz::database
