// One HTTP request as the API server handles it, without sockets: the head found as reads
// arrive, parsed, and a GET routed to a fake application.
#include "FuzzCheck.h"

#include "api/ApiResponse.h"
#include "core/ErrorLog.h"
#include "api/RequestHead.h"
#include "api/RequestRouting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Records what it is asked to do; a deck name holding '!' makes it fail, as a host may.
class RecordingHost : public DeckControl {
public:
    void post_action(const std::string& deck_name, ApiAction action, const std::string& slot) override
    {
        FUZZ_CHECK(deck_name.starts_with("Deck "));
        FUZZ_CHECK(is_valid_utf8(deck_name) && is_valid_utf8(slot));
        if (action == ApiAction::slot)
            FUZZ_CHECK(!slot.empty()
                       && std::all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; }));
        else
            FUZZ_CHECK(slot.empty());
        if (deck_name.find('!') != std::string::npos)
            throw std::runtime_error("no such deck: " + deck_name);
        ++posted;
    }
    // Deck 2 is offline and names holding '~' are unknown, so the fuzzer reaches every
    // answer of the deck check; the rest are online and reach post_action.
    DeckPresence presence(const std::string& deck_name) override
    {
        FUZZ_CHECK(deck_name.starts_with("Deck "));
        if (deck_name == "Deck 2")
            return DeckPresence::offline;
        return deck_name.find('~') != std::string::npos ? DeckPresence::unknown : DeckPresence::online;
    }
    std::vector<DeckStatus> status_snapshot() override
    {
        return {DeckStatus{"Deck 1", true, true, "Intro.mov", false, 0, -1},
                DeckStatus{"Deck 2", false, false, std::nullopt, true, 3, 1}};
    }
    int posted = 0;
};

bool is_ascii_line(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

void check_status_json(const std::vector<DeckStatus>& decks)
{
    const std::string json = status_json(decks);
    FUZZ_CHECK(is_ascii_line(json));
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    FUZZ_CHECK(!parsed.is_discarded() && parsed.is_object());
    FUZZ_CHECK(parsed.size() <= decks.size());
    FUZZ_CHECK(decks.empty() == parsed.empty());
}

void check_query(std::string_view target)
{
    const SplitTarget split = split_target(target);
    FUZZ_CHECK(!split.path.ends_with('/'));
    FUZZ_CHECK(split.path.find('?') == std::string::npos);
    FUZZ_CHECK(split.path.size() + split.query.size() <= target.size());

    const QueryParams params = parse_query(split.query);
    for (size_t i = 0; i < params.size(); ++i) {
        FUZZ_CHECK(is_valid_utf8(params[i].first) && is_valid_utf8(params[i].second));
        FUZZ_CHECK(!params[i].second.empty());
        for (size_t k = 0; k < i; ++k)
            FUZZ_CHECK(params[k].first != params[i].first);
        FUZZ_CHECK(find_param(params, params[i].first) == &params[i].second);
    }
    FUZZ_CHECK(is_valid_utf8(format_params(params)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Every request is traced; the trace must not fill a disk during a long run.
    set_log_file_path("/dev/null");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ChunkedInput input = cut_input(data, size);
    const std::string_view request = input.text;

    // The head's end, found whole and as the server finds it, read by read.
    const size_t whole_end = find_head_end(request);
    FUZZ_CHECK(whole_end == std::string_view::npos || whole_end <= request.size());
    size_t received = 0;
    size_t head_end = std::string_view::npos;
    for (std::string_view chunk : input.chunks) {
        const size_t before = received;
        received += chunk.size();
        head_end = find_head_end(request.substr(0, received), before);
        if (head_end != std::string_view::npos || received > RequestHead::MAX_SIZE)
            break;
    }
    if (head_end != std::string_view::npos)
        FUZZ_CHECK(head_end == whole_end);
    else if (received == request.size())
        FUZZ_CHECK(whole_end == std::string_view::npos);

    const bool oversized = head_end == std::string_view::npos || head_end > RequestHead::MAX_SIZE;
    const RequestHead head
        = oversized ? oversized_request(request.substr(0, received)) : parse_request_head(request.substr(0, head_end));
    FUZZ_CHECK(head.refusal_status == 0 || head.refusal_status == 400 || head.refusal_status == 501);
    FUZZ_CHECK(!head.method.empty() && !head.target.empty());

    RecordingHost host;
    ApiResponse response;
    if (head.refusal_status == 0) {
        FUZZ_CHECK(head.method == "GET");
        check_query(head.target);
        response = handle_get(host, head.target, format_client("127.0.0.1", 50412));
        FUZZ_CHECK(response.status == 200 || response.status == 400 || response.status == 404 || response.status == 500
                   || response.status == 503);
        FUZZ_CHECK(is_valid_utf8(response.body));
        if (response.content_type == "application/json")
            FUZZ_CHECK(nlohmann::json::parse(response.body, nullptr, false).is_object());
    } else {
        response = ApiResponse{head.refusal_status, "text/plain", head.refusal_body};
    }
    const std::string answer = format_answer(response, "Mon, 01 Jan 2024 00:00:00 GMT");
    FUZZ_CHECK(answer.starts_with("HTTP/1.0 "));

    // The target's query parts on their own, and the status document with names and clips
    // taken from the request's lines, whatever bytes they hold.
    check_query(request);
    std::vector<DeckStatus> decks;
    std::string_view rest = request;
    while (!rest.empty() && decks.size() < 4) {
        const size_t cut = rest.find('\n');
        const std::string_view line = rest.substr(0, cut);
        rest.remove_prefix(cut == std::string_view::npos ? rest.size() : cut + 1);
        const size_t tab = line.find('\t');
        DeckStatus deck{std::string(line.substr(0, tab)), true, false, std::nullopt, false,
                        static_cast<int>(decks.size()),   -1};
        if (tab != std::string_view::npos)
            deck.clip = std::string(line.substr(tab + 1));
        decks.push_back(std::move(deck));
    }
    check_status_json(decks);
    return 0;
}
