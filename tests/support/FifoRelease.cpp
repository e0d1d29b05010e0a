#include "FifoRelease.h"

#include <fcntl.h>
#include <unistd.h>

void release_fifo_openers(const std::filesystem::path& fifo)
{
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Succeeds while a reader, ours or a stuck one, has it open.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0)
        ::close(writer);
    if (reader >= 0)
        ::close(reader);
}
