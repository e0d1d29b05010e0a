#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

// A network link between the program and a deck that can be cut and restored, as a cable
// pulled or a switch dropping traffic would. It forwards one connection at a time from its
// own loopback port to the deck's. While cut, what either side sends is held in flight, as
// TCP holds what the other end has not acknowledged. What happens to it depends on how the
// sender ended the connection meanwhile, as with TCP: after a close (FIN) the held bytes are
// still delivered when the link comes back, followed by the close; after a reset (RST) they
// are thrown away and never arrive.
class LinkCut {
public:
    LinkCut(std::string deck_host, std::uint16_t deck_port);
    ~LinkCut();
    LinkCut(const LinkCut&) = delete;
    LinkCut& operator=(const LinkCut&) = delete;

    std::uint16_t port() const { return _port; }
    void cut();
    // Delivers or drops what was held, as above, and returns once that is done. New
    // connections are taken again only after accept_again().
    void restore();
    void accept_again();
    // The program's end of the current connection was reset (not closed) while cut.
    bool program_reset();

private:
    void _run();
    void _serve(int client);

    const std::string _deck_host;
    const std::uint16_t _deck_port;
    int _listener = -1;
    std::uint16_t _port = 0;
    int _wake[2] = {-1, -1};

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _cut = false;
    bool _restore_asked = false;
    bool _restored = false;
    bool _accepting = true;
    bool _stopping = false;
    bool _program_reset = false;
    std::thread _thread;
};
