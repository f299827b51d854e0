#pragma once

#include <cstddef>
#include <cstdint>

namespace furlox::fuzz::import {

// One input of the import target: the bytes of one chart XML file.
int FuzzOne(const std::uint8_t* data, std::size_t size);

}  // namespace furlox::fuzz::import
