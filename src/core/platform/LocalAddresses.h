#pragma once

#include <string>
#include <vector>

// This computer's IPv4 addresses on interfaces that are up, loopback left out, in the order
// the system lists them ("192.168.1.20"); empty when it has none or they cannot be read.
// What another machine on the network types to reach a server listening on every interface.
std::vector<std::string> local_ipv4_addresses();
