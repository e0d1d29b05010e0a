#pragma once

#include <cstdint>

// A port on 127.0.0.1 nothing listens on right now (bound and released): another process
// may take it before the caller does.
std::uint16_t unused_port();
