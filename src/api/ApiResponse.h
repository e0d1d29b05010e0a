#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One answer of the API, before the HTTP layer writes it out.
struct ApiResponse {
    ApiResponse(int status_ = 200, std::string content_type_ = "text/plain", std::string body_ = {})
        : status(status_), content_type(std::move(content_type_)), body(std::move(body_))
    {
    }

    int status = 200;
    std::string content_type = "text/plain";
    std::string body;
    // Which web pages may read the answer: "*" for any (requests without an Origin), the
    // requesting origin when it was let in by name, empty for none (no header at all).
    std::string allow_origin = "*";
    // Further header lines, without their line ends.
    std::vector<std::string> headers;
    // A validator of the body (quoted); when set, a request naming it in If-None-Match is
    // answered 304 without the body.
    std::string etag;
    // An event stream: the server sends the head and then keeps the connection, feeding it
    // the events of feed_deck (0: every deck) instead of a body.
    bool stream = false;
    int feed_deck = 0;
};

// The standard reason phrase of the codes the API answers with.
std::string_view reason_phrase(int status);

// The bytes sent back: an HTTP/1.0 status line, the headers and the body. There is no
// Content-Length: the server closes the connection after the body, which ends it.
std::string format_answer(const ApiResponse& response, std::string_view date);
