/*
 * Turns the raw bytes of a request head into a RequestHead that holds either a GET to route or a
 * refusal with its status and text. find_head_end tells when the head is complete;
 * parse_request_head then takes it, or oversized_request answers when it outgrew the limit. Poco
 * does the parsing, but the raw text is also split and scanned by hand, since a lookup in Poco's
 * result gives just the first of several headers with one name. Refusals are returned, not thrown,
 * and keep whatever method and target could be read.
 */
#include "api/RequestHead.h"

#include "core/LogQuote.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPRequest.h>

#include <array>
#include <sstream>
#include <vector>

namespace {

// Poco's own limits on the request line, which it keeps private.
constexpr size_t MAX_METHOD_LENGTH = 32;
constexpr size_t MAX_TARGET_LENGTH = 16384;

// The characters Poco's reader takes as spaces between the words of the request line.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Letters, digits and the listed punctuation pass; an empty word, a colon, a quote or a byte above
// 0x7f does not.
bool is_token(std::string_view word)
{
    if (word.empty())
        return false;
    for (unsigned char c : word) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

bool has_control(std::string_view text)
{
    // Read as unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and count as below
    // 0x20.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool is_http1_version(std::string_view word)
{
    return word.size() == 8 && word.substr(0, 7) == "HTTP/1." && word[7] >= '0' && word[7] <= '9';
}

// The words are views into data, which must outlive them. A closing CR counts as a space, so "GET
// / HTTP/1.1\r\n" gives three words and "GET / HTTP/1.1 x" gives four.
std::vector<std::string_view> request_line_words(std::string_view data)
{
    std::string_view line = data.substr(0, data.find('\n'));
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i]))
            ++i;
        size_t start = i;
        while (i < line.size() && !is_space(line[i]))
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Fills in what can be read of the request line, for the log entry of a refusal.
void peek_request_line(const std::vector<std::string_view>& words, RequestHead& head)
{
    if (!words.empty() && words[0].size() <= MAX_METHOD_LENGTH && is_token(words[0]))
        head.method = words[0];
    if (words.size() > 1 && words[1].size() <= MAX_TARGET_LENGTH && !has_control(words[1]))
        head.target = words[1];
}

// A header sent with a blank value gives an empty string, which callers can tell from an absent
// one.
std::optional<std::string> header(const Poco::Net::HTTPRequest& request, const std::string& name)
{
    if (!request.has(name))
        return std::nullopt;
    std::string value = request.get(name);
    const size_t start = value.find_first_not_of(" \t");
    const size_t end = value.find_last_not_of(" \t");
    return start == std::string::npos ? std::string() : value.substr(start, end - start + 1);
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim_blanks(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// Header lines that parsers read in different ways, so that a page could slip a header past
// the guard that a proxy or the browser meant otherwise: refused rather than guessed at.
std::optional<std::string> ambiguous_header(std::string_view head)
{
    struct Seen {
        std::string_view name;
        std::optional<std::string_view> value;
    };
    std::array<Seen, 4> watched{{{"host", {}}, {"origin", {}}, {"referer", {}}, {"sec-fetch-site", {}}}};
    size_t start = head.find('\n');
    while (start != std::string_view::npos && start + 1 < head.size()) {
        ++start;
        const size_t end = head.find('\n', start);
        std::string_view line
            = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Moved on before the checks below, so that each continue goes to the next line; npos
        // after the last line ends the loop.
        start = end;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty())
            break;
        // One CR is already off: "\r\r\n" arrives here as "\r", which is not the blank line that
        // ends the head.
        if (line.front() == '\r')
            return "header line starting with a bare CR";
        if (line.front() == ' ' || line.front() == '\t')
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // "Host : a" would give the name "Host ", which matches no watched name and would escape
        // the comparison below.
        const std::string_view name = line.substr(0, colon);
        if (name.find_first_of(" \t") != std::string_view::npos)
            return "blank in header name " + log_quote(name);
        const std::string lname = lower(name);
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        for (Seen& seen : watched) {
            if (lname != seen.name)
                continue;
            // Repeats with the same value pass; "Host: a" followed by "Host: b" does not. The
            // comparison is case-sensitive, and an empty first value counts as a value. The name
            // needs no quoting here, as it equals a watched one but for case.
            if (seen.value && *seen.value != value)
                return "disagreeing " + std::string(name) + " headers";
            seen.value = value;
        }
        // Two values joined in one line by a comma never meet the comparison above, so they are
        // caught here.
        if (lname == "sec-fetch-site" && value.find(',') != std::string_view::npos)
            return "Sec-Fetch-Site list " + log_quote(value);
    }
    return std::nullopt;
}

RequestHead refuse(RequestHead head, std::string_view reason)
{
    head.refusal_status = 400;
    head.refusal_body = "Bad request: ";
    head.refusal_body += reason;
    return head;
}

} // namespace

std::size_t find_head_end(std::string_view data, std::size_t from)
{
    // An empty first line ends the head at once: there is no request line to wait for.
    if (data.starts_with("\n"))
        return 1;
    if (data.starts_with("\r\n"))
        return 2;
    // Two bytes back are enough for the longest separator, "\n\r\n". With "GET / HTTP/1.1\r\n\r"
    // already read, from is 17 and the search restarts at the '\n' at 15; once the last '\n'
    // arrives, the result is 18.
    for (size_t i = from >= 2 ? from - 2 : 0; i < data.size(); ++i) {
        i = data.find('\n', i);
        if (i == std::string_view::npos)
            break;
        if (i + 1 < data.size() && data[i + 1] == '\n')
            return i + 2;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n')
            return i + 3;
    }
    return std::string_view::npos;
}

RequestHead parse_request_head(std::string_view head)
{
    RequestHead result;
    const auto words = request_line_words(head);
    // Done before Poco reads anything, so that a refusal from any step below still names the
    // request.
    peek_request_line(words, result);

    Poco::Net::HTTPRequest request;
    try {
        // One stream per thread, refilled for each head: setting up a new one (its locale
        // above all) cost more than the parse itself.
        thread_local std::istringstream in;
        // str() leaves the error flags alone: an end of file or failure from the previous head
        // would make the next read fail.
        in.clear();
        in.str(std::string(head));
        request.read(in);
    } catch (const Poco::Exception& e) {
        // Caught ahead of std::exception, its base, whose what() would give just the kind of
        // error. Without a message, displayText() supplies that name.
        return refuse(std::move(result), e.message().empty() ? e.displayText() : e.message());
    } catch (const std::exception& e) {
        return refuse(std::move(result), e.what());
    }

    // Poco takes much that is not HTTP (junk after the version, control bytes in the
    // target, any version text); a panel never sends those, so they are refused here.
    if (words.size() != 3 || !is_token(request.getMethod()) || has_control(request.getURI()))
        return refuse(std::move(result), "malformed request line");
    if (!is_http1_version(request.getVersion()))
        return refuse(std::move(result), "unsupported HTTP version " + log_quote(request.getVersion()));

    if (const std::optional<std::string> fault = ambiguous_header(head))
        return refuse(std::move(result), *fault);

    result.method = request.getMethod();
    result.target = request.getURI();
    result.host = header(request, "Host");
    result.origin = header(request, "Origin");
    result.sec_fetch_site = header(request, "Sec-Fetch-Site");
    result.authorization = header(request, "Authorization");
    result.referer = header(request, "Referer");
    result.accept = header(request, "Accept");
    result.upgrade_insecure_requests = header(request, "Upgrade-Insecure-Requests");
    result.sec_fetch_user = header(request, "Sec-Fetch-User");
    result.purpose = header(request, "Sec-Purpose");
    // A Sec-Purpose that was sent blank still counts as sent, and Purpose is then not looked at.
    if (!result.purpose)
        result.purpose = header(request, "Purpose");
    result.if_none_match = header(request, "If-None-Match");
    // Checked last, so a malformed POST gets 400 and a well-formed one 501 with its headers filled
    // in.
    if (result.method != "GET") {
        result.refusal_status = 501;
        result.refusal_body = "Unsupported method (" + log_quote(result.method) + ")";
    }
    return result;
}

// The data may stop in the middle of the request line. A target longer than MAX_TARGET_LENGTH is
// then left as "-" instead of filling the log.
RequestHead oversized_request(std::string_view data)
{
    RequestHead result;
    peek_request_line(request_line_words(data), result);
    return refuse(std::move(result),
                  "request head larger than " + std::to_string(RequestHead::MAX_SIZE / 1024) + " KiB");
}
