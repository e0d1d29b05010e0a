#include "core/platform/SocketReset.h"

#include <sys/socket.h>

bool reset_connection(int socket_fd)
{
    // Connecting a TCP socket to "no family" disconnects it: the kernel sends a reset and
    // purges the send queue, so a line the deck never took is not retransmitted to it when
    // the network comes back. The descriptor stays valid, unlike close().
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    return ::connect(socket_fd, &unspecified, sizeof unspecified) == 0;
}
