/*
 * Stores the decks' prepared state as JSON and restores it. Saving serializes the whole map and
 * replaces the file, returning the reason if that fails. Loading reads and parses the file; when
 * either step fails, it has the file kept aside, logs why and leaves the work empty. The path
 * override is shared state behind a mutex, while load and save use the path they are handed.
 */
#include "core/PreparedWork.h"

#include "core/ErrorLog.h"
#include "core/platform/FileRead.h"
#include "core/platform/FileWrite.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

namespace {

const char* const MODES[] = {"single", "loop_clip", "loop_all"};

bool known_mode(const std::string& mode)
{
    return std::find(std::begin(MODES), std::end(MODES), mode) != std::end(MODES);
}

} // namespace

namespace {

std::mutex g_path_mutex;
std::filesystem::path g_path_override;

} // namespace

std::filesystem::path prepared_work_path()
{
    {
        // The override is copied out while locked, and the block releases the mutex before
        // home_dir() is called.
        std::lock_guard lock(g_path_mutex);
        if (!g_path_override.empty())
            return g_path_override;
    }
    return home_dir() / ".spoolwise_state.json";
}

void set_prepared_work_path(std::filesystem::path path)
{
    std::lock_guard lock(g_path_mutex);
    g_path_override = std::move(path);
}

std::string serialize_prepared_work(const PreparedWork& work)
{
    nlohmann::ordered_json decks = nlohmann::ordered_json::object();
    for (const auto& [name, deck] : work) {
        nlohmann::ordered_json queue = nlohmann::ordered_json::array();
        for (const auto& clip : deck.queue)
            queue.push_back({{"name", clip.name}, {"slot", clip.slot}});
        decks[name] = {{"queue", queue},
                       {"in", deck.in_point},
                       {"out", deck.out_point},
                       {"play_mode", deck.play_mode},
                       {"speed", deck.speed}};
        // Without a range the key is left out, which parsing reads back as no range.
        if (deck.range)
            decks[name]["range"] = {{"clip", deck.range->clip},
                                    {"in", deck.range->in},
                                    {"out", deck.range->out},
                                    {"cued", deck.range->cued}};
    }
    nlohmann::ordered_json root = {{"decks", decks}};
    // The last argument escapes non-ASCII characters. A name that is not valid UTF-8 makes dump
    // throw, which save_prepared_work catches and returns as its reason.
    return root.dump(2, ' ', true);
}

std::optional<PreparedWork> parse_prepared_work(const std::string& text, std::string* error)
{
    try {
        const auto root = nlohmann::json::parse(text);
        PreparedWork work;
        // A missing "decks", "queue", "name" or "slot" throws from at() and rejects the whole
        // text. The fields read with value() take a default when absent, but a wrong type there
        // still throws.
        for (const auto& [name, deck] : root.at("decks").items()) {
            DeckWork w;
            for (const auto& clip : deck.at("queue"))
                w.queue.push_back({clip.at("name").get<std::string>(), clip.at("slot").get<std::string>()});
            w.in_point = deck.value("in", "");
            w.out_point = deck.value("out", "");
            w.play_mode = deck.value("play_mode", "single");
            // An unknown mode costs only itself: the deck falls back to single and keeps its queue
            // and marks.
            if (!known_mode(w.play_mode))
                w.play_mode = "single";
            w.speed = deck.value("speed", 100);
            if (const auto range = deck.find("range"); range != deck.end() && range->is_object())
                w.range = MarkedRange{range->value("clip", ""), range->value("in", ""), range->value("out", ""),
                                      range->value("cued", false)};
            work[name] = std::move(w);
        }
        return work;
    } catch (const std::exception& exc) {
        if (error)
            *error = exc.what();
        return std::nullopt;
    }
}

PreparedWorkLoad load_prepared_work(const std::filesystem::path& path)
{
    PreparedWorkLoad load;
    try {
        std::error_code error;
        const std::optional<std::string> text = read_whole(path, error);
        std::string detail;
        if (text) {
            if (auto work = parse_prepared_work(*text, &detail)) {
                load.work = std::move(*work);
                return load;
            }
            load.problem = "not a state file";
        } else {
            // Having no file yet is normal, so this returns empty work with no problem set and
            // nothing logged.
            if (error == std::errc::no_such_file_or_directory)
                return load;
            load.problem = "cannot be read: " + error.message();
            detail = load.problem;
        }
        // Comes before the log entry, which names where the file went or why it could not be kept.
        const std::error_code kept = keep_aside(path, load.kept_as);
        log_error("load_state",
                  path.string() + ": " + detail + "; nothing restored; "
                      + (kept ? "it could not be kept aside: " + kept.message() : "kept as " + load.kept_as.string()));
    } catch (...) {
        // Also catches a failure while keeping the file aside or logging; a problem already set
        // stays for the caller.
        load.work.clear();
    }
    return load;
}

std::string save_prepared_work(const std::filesystem::path& path, const PreparedWork& work)
{
    try {
        if (const std::error_code error = replace_file(path, serialize_prepared_work(work))) {
            log_error("save_state", path.string() + ": " + error.message());
            return error.message();
        }
        return {};
    } catch (const std::exception& exc) {
        log_error("save_state", exc);
        return exc.what();
    }
}
