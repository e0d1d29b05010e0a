// What a deck that sends text without ever ending a block costs the listener: the text is
// fed to the notification buffer in reads of the listener's size until the buffer's limit,
// and every read is followed by the search for complete blocks, as the listener does under
// the connection lock. Prints the total and the worst single read.
//
//   notification_flood [--chunk BYTES]
#include "NotificationBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    size_t chunk_size = 16 * 1024;
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--chunk") == 0)
            chunk_size = std::strtoul(argv[i + 1], nullptr, 10);

    using Clock = std::chrono::steady_clock;
    // Line breaks but never a blank line: every search has to look at everything.
    std::string chunk(chunk_size, 'x');
    for (size_t i = 80; i < chunk.size(); i += 81)
        chunk[i] = '\n';

    NotificationBuffer buffer;
    size_t reads = 0;
    double worst_ms = 0;
    const auto begin = Clock::now();
    while (buffer.append(chunk)) {
        const auto t0 = Clock::now();
        auto blocks = buffer.take_blocks();
        worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++reads;
        if (!blocks.empty()) {
            std::printf("unexpected block\n");
            return 1;
        }
    }
    const double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    std::printf("notification flood: %zu reads of %zu bytes up to %zu MiB, %.1f ms in all, worst read %.3f ms\n", reads,
                chunk_size, NotificationBuffer::MAX_SIZE >> 20, total_ms, worst_ms);
    return 0;
}
