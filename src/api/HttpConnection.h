#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// One client connection of the API server, on the server's thread only. It collects the
// request head, then holds the answer (or an event stream) in its own buffer and hands it
// to the socket as fast as the client takes it: nothing here ever waits on the client.
class HttpConnection {
public:
    using Clock = std::chrono::steady_clock;

    enum class Stage {
        reading, // collecting the request head
        complete, // the head (or more than any head may be) is in; to be answered
        answering, // the answer is going out
        lingering, // answered: what the client still sends is read and dropped
        streaming, // an event stream
        closed,
    };

    HttpConnection(int fd, std::string ip, std::string client);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    int fd() const { return _fd; }
    const std::string& ip() const { return _ip; }
    // As the trace records write it: ('127.0.0.1', 50412).
    const std::string& client() const { return _client; }
    Stage stage() const { return _stage; }

    // Reads what is there. False when the connection has to go.
    bool receive();
    // The received bytes while reading, and where the head ends in them (npos: not yet, or
    // the head outgrew its limit).
    const std::string& data() const { return _data; }
    std::size_t head_end() const { return _head_end; }

    // Starts sending an answer, which has until answer_deadline to be taken; once it has
    // been, the connection lingers until linger_deadline after that.
    void answer(std::string bytes, Clock::time_point answer_deadline, Clock::duration linger);
    // Starts an event stream: its head, then whatever is queued with queue().
    void stream(std::string head, int deck);
    void queue(const std::string& bytes) { _out += bytes; }
    // Sends what the socket takes now. False when the connection has to go.
    bool flush();

    // Bytes not yet taken by the socket.
    std::size_t backlog() const { return _out.size() - _sent; }
    bool wants_to_write() const { return backlog() > 0 && (_stage == Stage::answering || _stage == Stage::streaming); }

    // True once it became an event stream, closed since or not.
    bool streamed() const { return _streamed; }
    // The stream has not had its opening yet; the deck it follows (0: all).
    bool fresh = false;
    int feed_deck = 0;

    // When the connection goes, whatever it is doing.
    Clock::time_point deadline = Clock::time_point::max();

    void close();

private:
    int _fd;
    const std::string _ip;
    const std::string _client;
    Stage _stage = Stage::reading;
    std::string _data;
    std::size_t _head_end = std::string::npos;
    std::size_t _lingered = 0;
    std::string _out;
    std::size_t _sent = 0;
    Clock::duration _linger{};
    bool _streamed = false;
};
