#pragma once

#include <string>
#include <string_view>

// One answer of the API, before the HTTP layer writes it out.
struct ApiResponse {
    int status = 200;
    std::string content_type = "text/plain";
    std::string body;
};

// The standard reason phrase of the codes the API answers with.
std::string_view reason_phrase(int status);

// The bytes sent back: an HTTP/1.0 status line, the headers and the body. There is no
// Content-Length: the server closes the connection after the body, which ends it.
std::string format_answer(const ApiResponse& response, std::string_view date);
