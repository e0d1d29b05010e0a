#include "ui/shell/SpoolwiseApp.h"
#include "TempHome.h"
#include "ui/dialogs/UpdateBanner.h"
#include "ui/shell/UpdateCheck.h"
#include "ui/shell/UpdateProxy.h"
#include "LogEntries.h"
#include "SimDeck.h"
#include "UnusedPort.h"

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <QCoreApplication>
#include <QFrame>
#include <QMainWindow>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// --- Reading the version off the page -------------------------------------------------

struct FindCase {
    const char* name;
    std::string text;
    std::optional<std::string> found;
};

void PrintTo(const FindCase& c, std::ostream* os)
{
    *os << c.name;
}

class FindVersionTest : public ::testing::TestWithParam<FindCase> { };

TEST_P(FindVersionTest, TakesTheFirstMatchAsWritten)
{
    EXPECT_EQ(find_version(GetParam().text), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Pages, FindVersionTest,
                         ::testing::Values(FindCase{"Plain", "Spoolwise v2.1 is out", "2.1"},
                                           FindCase{"ThreePartsGiveTwo", "v2.1.3", "2.1"},
                                           FindCase{"LeadingZeroKept", "v2.05", "2.05"},
                                           FindCase{"InsideALongerWord", "spoolwise-rev2.4-final", "2.4"},
                                           FindCase{"InsideMarkup", "<meta content=\"v3.12\">", "3.12"},
                                           FindCase{"FirstOfSeveral", "old v1.9, new v3.0", "1.9"},
                                           FindCase{"NotAMatchIsSkipped", "v. v2 v3. vx1.2 v4.5", "4.5"},
                                           FindCase{"UpperCaseVDoesNotCount", "V9.9", std::nullopt},
                                           FindCase{"NoMinor", "version v12 only", std::nullopt},
                                           FindCase{"EndsAtTheDot", "v7.", std::nullopt},
                                           FindCase{"Empty", "", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NewerCase {
    const char* name;
    const char* version;
    bool newer;
};

void PrintTo(const NewerCase& c, std::ostream* os)
{
    *os << c.name;
}

class NewerVersionTest : public ::testing::TestWithParam<NewerCase> { };

TEST_P(NewerVersionTest, ComparesNumbersNotText)
{
    EXPECT_EQ(is_newer_version(GetParam().version, "2.0"), GetParam().newer);
}

INSTANTIATE_TEST_SUITE_P(
    AgainstTwoPointZero, NewerVersionTest,
    ::testing::Values(NewerCase{"Same", "2.0", false}, NewerCase{"SameWithLeadingZeros", "02.00", false},
                      NewerCase{"Minor", "2.1", true}, NewerCase{"TwoPointZeroFiveIsFive", "2.05", true},
                      NewerCase{"TenIsMoreThanTwo", "10.0", true}, NewerCase{"OlderMajor", "1.99", false},
                      NewerCase{"HugeNumbers", "2.123456789012345678901234567890", true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- A local web server ---------------------------------------------------------------

struct Reply {
    int status = 200;
    std::string body;
    std::string location;
};

// Serves fixed replies by path on 127.0.0.1 and remembers each request's path and agent.
class PageServer {
public:
    explicit PageServer(std::map<std::string, Reply> routes)
        : _state(std::make_shared<State>()), _socket(Poco::Net::SocketAddress("127.0.0.1", 0)),
          _server(new Factory(_state), _socket, new Poco::Net::HTTPServerParams)
    {
        _state->routes = std::move(routes);
        _server.start();
    }
    ~PageServer() { _server.stopAll(true); }

    std::string url(const std::string& path = "/") const
    {
        return "http://127.0.0.1:" + std::to_string(_socket.address().port()) + path;
    }
    std::vector<std::pair<std::string, std::string>> requests() const
    {
        std::lock_guard lock(_state->mutex);
        return _state->requests;
    }

private:
    struct State {
        std::map<std::string, Reply> routes;
        std::vector<std::pair<std::string, std::string>> requests;
        std::mutex mutex;
    };
    class Handler : public Poco::Net::HTTPRequestHandler {
    public:
        explicit Handler(std::shared_ptr<State> state) : _state(std::move(state)) { }
        void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
        {
            Reply reply{404, "no such page", {}};
            {
                std::lock_guard lock(_state->mutex);
                _state->requests.emplace_back(request.getURI(), request.get("User-Agent", ""));
                if (auto it = _state->routes.find(request.getURI()); it != _state->routes.end())
                    reply = it->second;
            }
            response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
            if (!reply.location.empty())
                response.set("Location", reply.location);
            response.setContentLength(static_cast<std::streamsize>(reply.body.size()));
            response.send() << reply.body;
        }

    private:
        std::shared_ptr<State> _state;
    };
    class Factory : public Poco::Net::HTTPRequestHandlerFactory {
    public:
        explicit Factory(std::shared_ptr<State> state) : _state(std::move(state)) { }
        Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
        {
            return new Handler(_state);
        }

    private:
        std::shared_ptr<State> _state;
    };

    std::shared_ptr<State> _state;
    Poco::Net::ServerSocket _socket;
    Poco::Net::HTTPServer _server;
};

// --- The banner in a stand-in main window ---------------------------------------------

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        top_bar = new QFrame(&host);
        top_bar->setFixedHeight(70);
        deck_container = new QFrame(&host);
        layout->addWidget(top_bar);
        layout->addWidget(deck_container, 1);
        host.resize(960, 600);
        host.show();
    }

    void show_banner(const std::string& version)
    {
        UpdateBanner::show_once(banner, &host, QString::fromStdString(version),
                                [this](const QUrl& url) { opened.push_back(url); });
    }

    // Runs one check against url the way the application does, and waits until it has
    // ended and its result has reached the UI thread.
    bool run_check(const std::string& url, std::chrono::milliseconds timeout = UPDATE_CHECK_TIMEOUT)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        check_for_update_posted(
            &host, [this](const std::string& v) { show_banner(v); }, url, [done] { done->store(true); }, timeout);
        const bool ended = QTest::qWaitFor([&] { return done->load(); }, 20000);
        QCoreApplication::sendPostedEvents();
        return ended;
    }

    int banners() const { return static_cast<int>(host.findChildren<UpdateBanner*>().size()); }
    QString banner_text() const { return banner ? banner->message->text() : QString(); }
    void settle() { host.layout()->activate(); }

    TempHome home;
    QWidget host;
    QFrame* top_bar = nullptr;
    QFrame* deck_container = nullptr;
    UpdateBanner* banner = nullptr;
    std::vector<QUrl> opened;
};

struct PageCase {
    const char* name;
    std::string body;
    const char* shown; // the version on the banner; nullptr: no banner
    bool failed = false; // the check failed: one log entry says why
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdatePageTest : public UpdateTest, public ::testing::WithParamInterface<PageCase> { };

TEST_P(UpdatePageTest, ShowsABannerOnlyForANewerFirstVersion)
{
    PageServer server({{"/", Reply{200, GetParam().body, {}}}});
    ASSERT_TRUE(run_check(server.url()));
    if (!GetParam().shown) {
        EXPECT_EQ(banners(), 0);
        EXPECT_EQ(banner, nullptr);
    } else {
        ASSERT_EQ(banners(), 1);
        EXPECT_EQ(banner_text(), QStringLiteral("🎉  Spoolwise v%1 is available!").arg(QLatin1String(GetParam().shown)));
    }
    if (GetParam().failed) {
        EXPECT_EQ(log_messages(home.log_text(), "check_for_update " + server.url()),
                  std::vector<std::string>{"runtime_error: no version on the page"});
    } else {
        EXPECT_EQ(home.log_text(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, UpdatePageTest,
    ::testing::Values(PageCase{"SameVersion", "<h1>Spoolwise v2.0</h1>", nullptr},
                      PageCase{"NewerMinor", "<h1>Spoolwise v2.1</h1>", "2.1"},
                      PageCase{"NewerMajorAsNumber", "v10.0", "10.0"},
                      PageCase{"LeadingZeroAsWritten", "v2.05", "2.05"},
                      PageCase{"OlderFirstThenNewer", "was v1.5, soon v3.0", nullptr},
                      PageCase{"ThreeParts", "v2.1.3", "2.1"},
                      PageCase{"NoVersion", "<html>nothing here</html>", nullptr, true},
                      // Bytes that are not UTF-8 are dropped before the search, joining what they split.
                      PageCase{"InvalidBytesDropped", std::string("v\xff") + "2.7", "2.7"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, AsksForThePageAsSpoolwise)
{
    PageServer server({{"/", Reply{200, "v2.1", {}}}});
    ASSERT_TRUE(run_check(server.url()));
    EXPECT_EQ(server.requests(), (std::vector<std::pair<std::string, std::string>>{{"/", "Spoolwise/2.0.0"}}));
}

TEST_F(UpdateTest, FollowsARedirect)
{
    PageServer server({{"/", Reply{302, "", "/releases"}}, {"/releases", Reply{200, "v2.2", {}}}});
    ASSERT_TRUE(run_check(server.url()));
    EXPECT_EQ(banner_text(), "🎉  Spoolwise v2.2 is available!");
}

TEST_F(UpdateTest, FailuresShowNothingAndLogOneEntryEach)
{
    PageServer server({{"/gone", Reply{404, "v9.9", {}}}, {"/broken", Reply{500, "v9.9", {}}}});
    const std::string https_to_plain = "https://127.0.0.1:" + server.url().substr(server.url().rfind(':') + 1);
    const std::string closed = std::to_string(unused_port());
    const std::string refused = "http://127.0.0.1:" + closed + "/";
    const std::vector<std::pair<std::string, std::string>> cases
        = {{server.url("/gone"), "runtime_error: HTTP 404 from " + server.url("/gone")},
           {server.url("/broken"), "runtime_error: HTTP 500 from " + server.url("/broken")},
           {refused, "ConnectionRefusedException: Connection refused"},
           {https_to_plain, ""},
           {"ftp://127.0.0.1/", "invalid_argument: not an http or https address"},
           {"not a url", "invalid_argument: not an http or https address"}};
    for (const auto& [url, reason] : cases) {
        ASSERT_TRUE(run_check(url)) << url;
        EXPECT_EQ(banners(), 0) << url;
        const std::vector<std::string> logged = log_messages(home.log_text(), "check_for_update " + url);
        ASSERT_EQ(logged.size(), 1u) << url << "\n" << home.log_text();
        if (!reason.empty()) {
            EXPECT_EQ(logged[0], reason);
        }
    }
    EXPECT_EQ(log_entries(home.log_text()).size(), cases.size());
}

TEST_F(UpdateTest, AServerThatNeverAnswersIsGivenUp)
{
    // Listening but never accepting: the connection is made and no answer ever comes.
    Poco::Net::ServerSocket silent(Poco::Net::SocketAddress("127.0.0.1", 0));
    const std::string url = "http://127.0.0.1:" + std::to_string(silent.address().port()) + "/";
    ASSERT_TRUE(run_check(url, std::chrono::milliseconds(300)));
    EXPECT_EQ(banners(), 0);
    EXPECT_EQ(log_messages(home.log_text(), "check_for_update " + url),
              std::vector<std::string>{"TimeoutException: Timeout"});
}

TEST_F(UpdateTest, ASecondNewerVersionAfterClosingShowsNoSecondBanner)
{
    PageServer server({{"/", Reply{200, "v2.1", {}}}, {"/later", Reply{200, "v3.0", {}}}});
    ASSERT_TRUE(run_check(server.url()));
    ASSERT_NE(banner, nullptr);
    QTest::mouseClick(banner->close_btn, Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());

    ASSERT_TRUE(run_check(server.url("/later")));
    EXPECT_EQ(banners(), 1);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(banner_text(), "🎉  Spoolwise v2.1 is available!");
}

TEST_F(UpdateTest, NothingArrivesOnceTheContextIsGone)
{
    PageServer server({{"/", Reply{200, "v2.1", {}}}});
    auto* context = new QObject;
    int calls = 0;
    auto done = std::make_shared<std::atomic<bool>>(false);
    check_for_update_posted(
        context, [&](const std::string&) { ++calls; }, server.url(), [done] { done->store(true); });
    delete context;
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->load(); }, 20000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdateTest, ThePlainCheckCallsBackOnTheWorker)
{
    PageServer server({{"/", Reply{200, "v2.3", {}}}});
    std::mutex mutex;
    std::vector<std::string> found;
    std::thread::id caller;
    std::atomic<bool> done = false;
    check_for_update(
        [&](std::string v) {
            std::lock_guard lock(mutex);
            found.push_back(v);
            caller = std::this_thread::get_id();
        },
        server.url(), [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
    std::lock_guard lock(mutex);
    EXPECT_EQ(found, std::vector<std::string>{"2.3"});
    EXPECT_NE(caller, std::this_thread::get_id());
}

// --- The address from the configuration, and the proxy from the environment -------------

TEST_F(UpdateTest, TheApplicationChecksTheAddressTheConfigurationNames)
{
    PageServer server({{"/releases", Reply{200, "v2.4", {}}}});
    Config cfg;
    cfg.num_decks = 1;
    cfg.deck_ips = {"127.0.0.1"};
    cfg.update_url = server.url("/releases");
    AppOptions options;
    options.splash = false;
    options.api = false;
    options.config = cfg;
    options.deck_link.port = 1;
    // The built-in address stays in place: the configuration's takes over from it.
    ASSERT_EQ(options.update_url, PRODUCT_PAGE_URL);
    QMainWindow window;
    SpoolwiseApp app(&window, options);
    ASSERT_TRUE(qt_wait_until([&] { return app.update_banner != nullptr; }, std::chrono::seconds(20)));
    EXPECT_EQ(app.update_banner->message->text(), "🎉  Spoolwise v2.4 is available!");
    EXPECT_EQ(server.requests().at(0).first, "/releases");
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : _name(name)
    {
        if (const char* old = std::getenv(name))
            _old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (_old)
            ::setenv(_name, _old->c_str(), 1);
        else
            ::unsetenv(_name);
    }

private:
    const char* _name;
    std::optional<std::string> _old;
};

// A proxy that records the head of the one request it gets and refuses it: enough to see
// that the check went through it.
class RecordingProxy {
public:
    RecordingProxy() : _socket(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        _thread = std::thread([this] {
            try {
                Poco::Net::StreamSocket client = _socket.acceptConnection();
                client.setReceiveTimeout(Poco::Timespan(5, 0));
                std::string head;
                char buf[1024];
                while (head.find("\r\n\r\n") == std::string::npos) {
                    const int n = client.receiveBytes(buf, sizeof buf);
                    if (n <= 0)
                        break;
                    head.append(buf, static_cast<size_t>(n));
                }
                {
                    std::lock_guard lock(_mutex);
                    _head = head;
                }
                const std::string refusal = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
                client.sendBytes(refusal.data(), static_cast<int>(refusal.size()));
                client.shutdown();
            } catch (...) {
            }
        });
    }
    ~RecordingProxy()
    {
        // Wakes the accept when nothing came.
        try {
            Poco::Net::StreamSocket(Poco::Net::SocketAddress("127.0.0.1", port()));
        } catch (...) {
        }
        _thread.join();
    }
    std::uint16_t port() const { return _socket.address().port(); }
    std::string head() const
    {
        std::lock_guard lock(_mutex);
        return _head;
    }

private:
    Poco::Net::ServerSocket _socket;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::string _head;
};

TEST_F(UpdateTest, AnHttpsPageIsReachedThroughTheProxyTheEnvironmentNames)
{
    RecordingProxy proxy;
    // No such name resolves: only the proxy can have been asked for it.
    const std::string url = "https://updates.spoolwise.invalid/latest";
    {
        ScopedEnv env("https_proxy", "http://operator:p%40ss@127.0.0.1:" + std::to_string(proxy.port()));
        ASSERT_TRUE(run_check(url));
    }
    const std::string head = proxy.head();
    EXPECT_TRUE(head.starts_with("CONNECT updates.spoolwise.invalid:443 HTTP/1.")) << head;
    // "operator:p@ss" in Base64.
    EXPECT_NE(head.find("Proxy-Authorization: Basic b3BlcmF0b3I6cEBzcw==\r\n"), std::string::npos) << head;
    EXPECT_EQ(banners(), 0);
    EXPECT_EQ(log_messages(home.log_text(), "check_for_update " + url).size(), 1u) << home.log_text();
}

struct ProxyCase {
    const char* name;
    const char* text;
    std::optional<std::tuple<std::string, int, std::string, std::string>> want; // host, port, user, password
};

void PrintTo(const ProxyCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProxyTextTest : public ::testing::TestWithParam<ProxyCase> { };

TEST_P(ProxyTextTest, GivesHostPortAndCredentials)
{
    const std::optional<ProxyConfig> proxy = parse_proxy(GetParam().text);
    ASSERT_EQ(proxy.has_value(), GetParam().want.has_value());
    if (proxy) {
        EXPECT_EQ(std::make_tuple(proxy->host, int{proxy->port}, proxy->username, proxy->password), *GetParam().want);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ProxyTextTest,
    ::testing::Values(ProxyCase{"HostAndPort", "http://proxy.lan:3128", std::make_tuple("proxy.lan", 3128, "", "")},
                      ProxyCase{"WithoutScheme", "10.0.0.1:8080", std::make_tuple("10.0.0.1", 8080, "", "")},
                      ProxyCase{"PortDefaultsTo80", "http://proxy.lan", std::make_tuple("proxy.lan", 80, "", "")},
                      ProxyCase{"EscapedPassword", "http://ops:s%3Acr%40t@proxy:3128/",
                                std::make_tuple("proxy", 3128, "ops", "s:cr@t")},
                      ProxyCase{"UserWithoutPassword", "http://ops@proxy:3128",
                                std::make_tuple("proxy", 3128, "ops", "")},
                      ProxyCase{"Ipv6", "http://[::1]:3128", std::make_tuple("::1", 3128, "", "")},
                      ProxyCase{"Empty", "", std::nullopt}, ProxyCase{"Socks", "socks5://proxy:1080", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The banner itself ----------------------------------------------------------------

TEST_F(UpdateTest, BannerSitsAtTheBottomAcrossTheWindow)
{
    show_banner("2.1");
    ASSERT_NE(banner, nullptr);
    settle();
    EXPECT_EQ(banner->geometry(), QRect(0, 600 - 36, 960, 36));
    EXPECT_EQ(deck_container->geometry().bottom() + 1, banner->y());
    EXPECT_EQ(banner->message->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->download_btn->size(), QSize(140, 26));
    EXPECT_EQ(banner->close_btn->size(), QSize(30, 26));
    EXPECT_EQ(banner->close_btn->geometry().right(), 960 - 8 - 1);
}

TEST_F(UpdateTest, VersionTextFromThePageIsShownAsWritten)
{
    show_banner("<b>2.1</b>");
    EXPECT_EQ(banner_text(), "🎉  Spoolwise v<b>2.1</b> is available!");
    EXPECT_EQ(banner->message->textFormat(), Qt::PlainText);
}

TEST_F(UpdateTest, DownloadOpensTheProductPageAndKeepsTheBanner)
{
    show_banner("2.1");
    QTest::mouseClick(banner->download_btn, Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QString::fromLatin1(PRODUCT_PAGE_URL))});
    EXPECT_TRUE(banner->isVisible());
}

TEST_F(UpdateTest, CloseGivesTheSpaceBackAndNoBannerFollows)
{
    show_banner("2.1");
    UpdateBanner* first = banner;
    QTest::mouseClick(banner->close_btn, Qt::LeftButton);
    settle();
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(deck_container->geometry().bottom() + 1, 600);

    EXPECT_EQ(UpdateBanner::show_once(banner, &host, QStringLiteral("3.0")), nullptr);
    EXPECT_EQ(banner, first);
    EXPECT_EQ(banners(), 1);
}

} // namespace
