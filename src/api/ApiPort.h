#pragma once

#include <cstdint>

// The port button panels call.
inline constexpr std::uint16_t HTTP_PORT = 8089;
