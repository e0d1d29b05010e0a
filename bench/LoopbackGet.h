#pragma once

#include <cstdint>
#include <string>

// One GET on loopback with HTTP/1.0, as a button panel sends it: the whole answer (status
// line, headers, body), cut at 1 MiB, or an empty text when none came within five seconds.
std::string loopback_get(std::uint16_t port, const std::string& target);
