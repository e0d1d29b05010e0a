#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QObject;

// The once-per-run look for a newer version on the product's web page (or the page the
// configuration's update_url names). It runs on a worker thread that is never joined and
// does not keep the process alive. An HTTPS page is reached through the proxy that
// https_proxy (or HTTPS_PROXY) names, if any. Every failure (no network, an unresolvable
// name, a refusing proxy, an error status, the timeout, no version on the page) ends it
// quietly: nothing is shown or retried, and one log entry "check_for_update {url}" says why.

inline constexpr std::chrono::milliseconds UPDATE_CHECK_TIMEOUT{6000};

// The first "v{digits}.{digits}" in text, anywhere (also inside a longer word), without
// the "v" and exactly as written: "2.05" for "v2.05", "2.1" for "v2.1.3".
std::optional<std::string> find_version(std::string_view text);

// True when version ("major.minor") is greater than current, compared as the pair of
// numbers (major, minor): 10.0 is newer than 2.0, 2.05 reads as (2, 5).
bool is_newer_version(std::string_view version, std::string_view current);

// Starts the check of the product page (PRODUCT_PAGE_URL) or of url and returns at once.
// callback runs on the worker, at most once, only for a version newer than APP_VERSION;
// finished, when given, runs on the worker last, whatever the outcome. timeout bounds
// connecting and each read.
void check_for_update(std::function<void(std::string latest)> callback);
void check_for_update(std::function<void(std::string latest)> callback, std::string url,
                      std::function<void()> finished = {}, std::chrono::milliseconds timeout = UPDATE_CHECK_TIMEOUT);

// The same check with on_newer made on the UI thread, and dropped once context is gone, so
// the worker can outlive whatever started it:
//     check_for_update_posted(this, [this](const std::string& v) { _show_update_banner(v); });
// finished, when given, runs on the worker last, after on_newer has been posted: whoever
// waits for it and then delivers posted events has seen the whole check.
void check_for_update_posted(QObject* context, std::function<void(const std::string& latest)> on_newer);
void check_for_update_posted(QObject* context, std::function<void(const std::string& latest)> on_newer, std::string url,
                             std::function<void()> finished = {},
                             std::chrono::milliseconds timeout = UPDATE_CHECK_TIMEOUT);
