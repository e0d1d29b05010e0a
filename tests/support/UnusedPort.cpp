/*
 * Binds port 0 so the system picks a free port, released on return.
 */
#include "UnusedPort.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>

std::uint16_t unused_port()
{
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
    return probe.address().port();
}
