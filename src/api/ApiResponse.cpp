/*
 * Turns an ApiResponse into the text sent to the client. format_answer writes the status line with
 * the help of reason_phrase, then the fixed headers, the optional ones and the body; stream and
 * feed_deck play no part here.
 */
#include "api/ApiResponse.h"

#include "core/Version.h"

std::string_view reason_phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    default:
        return "Unknown";
    }
}

// Each header is written with its line break in front, so entries in headers must not bring their
// own. The date is inserted as given, and the body is appended whatever the status.
std::string format_answer(const ApiResponse& response, std::string_view date)
{
    std::string out;
    // The extra 200 bytes are room for the head; a longer one only costs a reallocation.
    out.reserve(response.body.size() + 200);
    out += "HTTP/1.0 ";
    out += std::to_string(response.status);
    out += ' ';
    out += reason_phrase(response.status);
    out += "\r\nServer: Spoolwise/";
    out += APP_VERSION;
    out += "\r\nDate: ";
    out += date;
    out += "\r\nContent-Type: ";
    out += response.content_type;
    if (!response.allow_origin.empty()) {
        out += "\r\nAccess-Control-Allow-Origin: ";
        out += response.allow_origin;
        // An answer that names its origin differs by origin; caches must keep them apart.
        if (response.allow_origin != "*")
            out += "\r\nVary: Origin";
    }
    if (!response.etag.empty()) {
        out += "\r\nETag: ";
        out += response.etag;
    }
    for (const std::string& header : response.headers) {
        out += "\r\n";
        out += header;
    }
    // The first break ends the last header, the second makes the blank line before the body.
    out += "\r\n\r\n";
    out += response.body;
    return out;
}
