// What a deck that sends text without ever ending a block costs the connection's reader:
// a notification block that never ends is fed to the framer in reads of the given size
// until the framer cuts it at its limit, as the reader does between its waits. Prints the
// total and the worst single read.
//
//   notification_flood [--chunk BYTES]
#include "protocol/ReplyFramer.h"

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
    // Line breaks but never a blank line: the block never ends.
    std::string chunk(chunk_size, 'x');
    for (size_t i = 80; i < chunk.size(); i += 81)
        chunk[i] = '\n';

    ReplyFramer framer;
    framer.feed("508 transport info:\r\n");
    size_t reads = 0;
    size_t fed = 0;
    double worst_ms = 0;
    const auto begin = Clock::now();
    for (;;) {
        const auto t0 = Clock::now();
        auto messages = framer.feed(chunk);
        worst_ms = std::max(worst_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++reads;
        fed += chunk.size();
        if (!messages.empty()) {
            if (messages.size() != 1 || messages[0].complete || messages[0].code != 508) {
                std::printf("unexpected message\n");
                return 1;
            }
            break;
        }
        if (fed > 2 * ReplyFramer::MAX_MESSAGE) {
            std::printf("the block was never cut\n");
            return 1;
        }
    }
    const double total_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    std::printf(
        "notification flood: %zu reads of %zu bytes up to the %zu MiB cut, %.1f ms in all, worst read %.3f ms\n", reads,
        chunk_size, ReplyFramer::MAX_MESSAGE >> 20, total_ms, worst_ms);
    return 0;
}
