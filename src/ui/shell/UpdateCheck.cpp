#include "ui/shell/UpdateCheck.h"

#include "core/ErrorLog.h"
#include "core/Product.h"
#include "core/RetiredStrands.h"
#include "core/Utf8Text.h"
#include "core/Version.h"
#include "ui/shell/UpdateProxy.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <istream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Compares two runs of decimal digits as numbers of any length.
int compare_numbers(std::string_view a, std::string_view b)
{
    auto strip = [](std::string_view s) {
        size_t first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    a = strip(a);
    b = strip(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

std::optional<std::pair<std::string_view, std::string_view>> split_version(std::string_view v)
{
    size_t dot = v.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == v.size())
        return std::nullopt;
    std::string_view major = v.substr(0, dot);
    std::string_view minor = v.substr(dot + 1);
    for (std::string_view part : {major, minor})
        for (char c : part)
            if (!is_digit(c))
                return std::nullopt;
    return std::pair{major, minor};
}

Poco::Net::Context::Ptr tls_context()
{
    static std::once_flag once;
    static Poco::Net::Context::Ptr context;
    std::call_once(once, [] {
        Poco::Net::initializeSSL();
        // The system's certificate store; names are checked against the certificate.
        context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", Poco::Net::Context::VERIFY_RELAXED, 9,
                                         true);
        // Without a handler of its own, Poco looks for an application configuration when a
        // certificate fails. Refusing quietly is what a background check wants.
        Poco::Net::SSLManager::instance().initializeClient(nullptr, new Poco::Net::RejectCertificateHandler(false),
                                                           context);
    });
    return context;
}

std::unique_ptr<Poco::Net::HTTPClientSession> open_session(const Poco::URI& uri,
                                                           const std::optional<ProxyConfig>& proxy)
{
    if (uri.getScheme() == "https") {
        auto session = std::make_unique<Poco::Net::HTTPSClientSession>(uri.getHost(), uri.getPort(), tls_context());
        // The session asks the proxy to CONNECT and speaks TLS to the page through it.
        if (proxy)
            session->setProxyConfig(*proxy);
        return session;
    }
    if (uri.getScheme() == "http")
        return std::make_unique<Poco::Net::HTTPClientSession>(uri.getHost(), uri.getPort());
    throw std::invalid_argument("not an http or https address");
}

// The page's body. Redirects are followed, a few at most; every failure throws.
std::string fetch_page(const std::string& url, const std::optional<ProxyConfig>& proxy,
                       std::chrono::milliseconds timeout)
{
    constexpr int max_redirects = 5;
    // Far beyond a web page; a server that never stops sending is cut off here.
    constexpr std::streamsize max_body = 16 * 1024 * 1024;
    Poco::URI uri(url);
    for (int hop = 0; hop <= max_redirects; ++hop) {
        std::unique_ptr<Poco::Net::HTTPClientSession> session = open_session(uri, proxy);
        session->setTimeout(Poco::Timespan(std::chrono::microseconds(timeout).count()));
        std::string target = uri.getPathAndQuery();
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target.empty() ? "/" : target,
                                       Poco::Net::HTTPMessage::HTTP_1_1);
        request.set("User-Agent", std::string("Spoolwise/") + APP_VERSION_FULL);
        session->sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& body = session->receiveResponse(response);
        const int status = response.getStatus();
        if (status >= 300 && status < 400 && response.has("Location")) {
            uri.resolve(response.get("Location"));
            continue;
        }
        if (status < 200 || status >= 300)
            throw std::runtime_error("HTTP " + std::to_string(status) + " from " + uri.toString());
        std::string text;
        char buf[8192];
        while (body && static_cast<std::streamsize>(text.size()) < max_body) {
            body.read(buf, sizeof buf);
            text.append(buf, static_cast<size_t>(body.gcount()));
        }
        if (body.bad())
            throw std::runtime_error("the page broke off while it was read");
        return text;
    }
    throw std::runtime_error("more than " + std::to_string(max_redirects) + " redirects");
}

// The newer version the page names; none when it names this one or an older one.
std::optional<std::string> newer_version_at(const std::string& url, const std::optional<ProxyConfig>& proxy,
                                            std::chrono::milliseconds timeout)
{
    const std::string page = fetch_page(url, proxy, timeout);
    std::optional<std::string> found = find_version(to_valid_utf8(page, InvalidUtf8::drop));
    if (!found)
        throw std::runtime_error("no version on the page");
    if (!is_newer_version(*found, APP_VERSION))
        return std::nullopt;
    return found;
}

} // namespace

std::optional<std::string> find_version(std::string_view text)
{
    for (size_t v = text.find('v'); v != std::string_view::npos; v = text.find('v', v + 1)) {
        size_t i = v + 1;
        while (i < text.size() && is_digit(text[i]))
            ++i;
        if (i == v + 1 || i >= text.size() || text[i] != '.')
            continue;
        size_t j = i + 1;
        while (j < text.size() && is_digit(text[j]))
            ++j;
        if (j == i + 1)
            continue;
        return std::string(text.substr(v + 1, j - v - 1));
    }
    return std::nullopt;
}

bool is_newer_version(std::string_view version, std::string_view current)
{
    auto found = split_version(version);
    auto own = split_version(current);
    if (!found || !own)
        return false;
    const int major = compare_numbers(found->first, own->first);
    if (major != 0)
        return major > 0;
    return compare_numbers(found->second, own->second) > 0;
}

void check_for_update(std::function<void(std::string latest)> callback)
{
    check_for_update(std::move(callback), PRODUCT_PAGE_URL);
}

void check_for_update(std::function<void(std::string latest)> callback, std::string url, std::function<void()> finished,
                      std::chrono::milliseconds timeout)
{
    // Read here: the environment is not for a worker to read while others may change it.
    std::optional<ProxyConfig> proxy = https_proxy_from_environment();
    RetiredStrands::run([callback = std::move(callback), url = std::move(url), finished = std::move(finished),
                         proxy = std::move(proxy), timeout] {
        // One entry for a failed check: nothing is shown, but a page that moved or a proxy
        // that refuses can be found out.
        const std::string context = "check_for_update " + url;
        try {
            if (std::optional<std::string> latest = newer_version_at(url, proxy, timeout); latest && callback)
                callback(*latest);
        } catch (const std::exception& e) {
            log_error(context, e);
        } catch (...) {
            log_error(context, "unknown failure");
        }
        try {
            if (finished)
                finished();
        } catch (...) {
        }
    });
}

void check_for_update_posted(QObject* context, std::function<void(const std::string& latest)> on_newer)
{
    check_for_update_posted(context, std::move(on_newer), PRODUCT_PAGE_URL);
}

void check_for_update_posted(QObject* context, std::function<void(const std::string& latest)> on_newer, std::string url,
                             std::function<void()> finished, std::chrono::milliseconds timeout)
{
    // Made here, on the UI thread, and only ever read there: the worker just carries it.
    struct Target {
        QPointer<QObject> context;
        std::function<void(const std::string&)> on_newer;
    };
    auto target = std::make_shared<Target>(Target{context, std::move(on_newer)});
    check_for_update(
        [target](std::string latest) {
            // Posted to the application object, which outlives every context.
            if (QCoreApplication* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [target, latest = std::move(latest)] {
                        if (target->context && target->on_newer)
                            target->on_newer(latest);
                    },
                    Qt::QueuedConnection);
        },
        std::move(url), std::move(finished), timeout);
}
