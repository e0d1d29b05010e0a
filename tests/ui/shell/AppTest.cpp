#include "core/Timecode.h"
#include "ui/deck/ClipLookup.h"
#include "ui/kit/Capabilities.h"
#include "ui/shell/DeckGrid.h"
#include "ui/deck/DeckPanel.h"
#include "ui/kit/SegmentedButton.h"
#include "ui/deck/QueueListModel.h"
#include "ui/deck/QueueSection.h"
#include "ui/deck/InOutSection.h"
#include "ui/deck/DeckController.h"
#include "ui/deck/GroupTag.h"
#include "LogEntries.h"
#include "MediaFolder.h"
#include "Sentinel.h"
#include "SimDeck.h"
#include "TestTimeouts.h"
#include "api/SpoolwiseAPIServer.h"
#include "ui/dialogs/KeysWindow.h"
#include "ui/dialogs/LogWindow.h"
#include "ui/dialogs/SettingsWindow.h"
#include "ui/shell/PreparedWorkKeeper.h"
#include "ui/shell/SpoolwiseApp.h"
#include "core/PreparedWork.h"
#include "ui/dialogs/UpdateBanner.h"
#include "ui/kit/Palette.h"

#include <fstream>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QPushButton>
#include <QMainWindow>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

using namespace std::chrono_literals;

namespace {

struct HttpAnswer {
    int status = 0;
    std::string body;
};

// A real HTTP client on a worker, while the test thread keeps the event loop running.
HttpAnswer http_get(std::uint16_t port, const std::string& target, const std::string& address = "127.0.0.1")
{
    auto answer = std::async(std::launch::async, [port, target, address] {
        Poco::Net::HTTPClientSession session(address, port);
        session.setTimeout(Poco::Timespan(5, 0));
        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_0);
        session.sendRequest(request);
        Poco::Net::HTTPResponse response;
        std::istream& in = session.receiveResponse(response);
        HttpAnswer a;
        a.status = response.getStatus();
        Poco::StreamCopier::copyToString(in, a.body);
        return a;
    });
    while (answer.wait_for(0ms) != std::future_status::ready)
        QTest::qWait(5);
    return answer.get();
}

class AppTest : public ::testing::Test {
protected:
    void start(Config cfg, AppOptions options = {})
    {
        options.splash = false;
        options.update_url.clear();
        options.config = std::move(cfg);
        options.deck_link.timeouts = short_deck_timeouts();
        app = std::make_unique<SpoolwiseApp>(&window, options);
    }
    // One deck on the simulator at 127.0.0.8, the control API on a port of its own.
    DeckController& start_one_deck_with_api(const SimDeck& deck)
    {
        Config cfg;
        cfg.num_decks = 1;
        cfg.deck_ips = {"127.0.0.8"};
        AppOptions options;
        options.api_port = 0;
        options.deck_link.port = deck.port();
        start(cfg, options);
        return app->grid->deck_panels["Deck 1"]->controller();
    }
    // Starts from a configuration file in the temporary home, as the product does.
    void start_from_file(const std::string& text)
    {
        write_file(config_path(), text);
        AppOptions options;
        options.splash = false;
        options.update_url.clear();
        options.api = false;
        options.config_path = config_path();
        options.deck_link.port = 1;
        options.deck_link.timeouts = short_deck_timeouts();
        app = std::make_unique<SpoolwiseApp>(&window, options);
    }
    std::filesystem::path config_path() const { return home.path() / ".spoolwise_config.json"; }
    std::string indicator_colour() { return app->api_label->styleSheet().toStdString(); }
    // Waits for the indicator's look at the server: the colour before it says nothing.
    bool indicator_checked()
    {
        QSignalSpy checked(app.get(), &SpoolwiseApp::api_indicator_checked);
        return checked.wait(5000);
    }

    TempHome home;
    QMainWindow window;
    std::unique_ptr<SpoolwiseApp> app;
};

Config two_decks(const std::string& a, const std::string& b)
{
    Config cfg;
    cfg.num_decks = 2;
    cfg.deck_ips = {a, b};
    return cfg;
}

TEST_F(AppTest, TopBarAndWindowForTheDefaults)
{
    AppOptions options;
    options.api = false;
    options.deck_link.port = 1;
    start(two_decks("127.0.0.1", "127.0.0.1"), options);
    EXPECT_EQ(window.windowTitle(), "Spoolwise");
    EXPECT_EQ(window.width(), 960);
    EXPECT_EQ(window.height(), 800);
    EXPECT_EQ(app->api_label->text(), "⬤  API :8089");
    EXPECT_EQ(app->top_bar->height(), 70);
    EXPECT_EQ(app->keys_btn->x() - app->log_btn->geometry().right() - 1, 4);
    EXPECT_EQ(app->settings_btn->x() - app->keys_btn->geometry().right() - 1, 4);
    EXPECT_EQ(app->log_btn->x() - app->api_label->geometry().right() - 1, 8);
    ASSERT_TRUE(indicator_checked());
    EXPECT_NE(indicator_colour().find("#cc2200"), std::string::npos);
}

struct OpeningCase {
    int decks;
    int width;
};

class AppOpeningTest : public AppTest, public ::testing::WithParamInterface<OpeningCase> { };

// With the top bar over the decks, and from where the splash left the window.
TEST_P(AppOpeningTest, OpensAtTheDecksWidthWithinTheScreen)
{
    window.move(570, 40);
    Config cfg;
    cfg.num_decks = GetParam().decks;
    cfg.deck_ips.assign(static_cast<size_t>(cfg.num_decks), "127.0.0.1");
    AppOptions options;
    options.api = false;
    options.deck_link.port = 1;
    start(cfg, options);
    QApplication::processEvents();
    EXPECT_EQ(window.width(), GetParam().width);
    EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()));
}

INSTANTIATE_TEST_SUITE_P(Decks, AppOpeningTest, ::testing::Values(OpeningCase{1, 560}, OpeningCase{4, 1920}),
                         [](const auto& info) { return "Decks" + std::to_string(info.param.decks); });

TEST_F(AppTest, LogoFallsBackToTextWithoutImages)
{
    IMAGING_AVAILABLE = false;
    AppOptions options;
    options.api = false;
    options.deck_link.port = 1;
    start(two_decks("127.0.0.1", "127.0.0.1"), options);
    IMAGING_AVAILABLE = true;
    auto* logo = window.findChild<QLabel*>("logo_label");
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->text(), "SPOOLWISE");
}

TEST_F(AppTest, ButtonPanelPlaysAndReadsTheStatus)
{
    SimDeck first(home.path(), "127.0.0.8");
    SimDeck second(home.path(), "127.0.0.9", first.port());
    AppOptions options;
    options.api_port = 0;
    options.deck_link.port = first.port();
    start(two_decks("127.0.0.8", "127.0.0.9"), options);
    auto* deck2 = app->grid->deck_panels["Deck 2"];
    ASSERT_TRUE(qt_wait_until(
        [&] { return deck2->controller().selected_clip_index() && !deck2->controller().suppress_select(); }));
    EXPECT_TRUE(qt_wait_until([&] { return indicator_colour().find("#00cc66") != std::string::npos; }));
    std::uint16_t port = app->_api->port();

    auto played = http_get(port, "/play?deck=2");
    EXPECT_EQ(played.status, 200);
    EXPECT_EQ(played.body, "Playing deck 2");
    EXPECT_TRUE(qt_wait_until([&] { return deck2->controller().play_start_time().has_value(); }));
    EXPECT_TRUE(second.wait_received("play: single clip: true"));

    auto status = http_get(port, "/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.body.find("\"Deck 2\": {\"connected\": true, \"playing\": true, \"clip\": \"Intro Loop.mov\""),
              std::string::npos)
        << status.body;

    // A deck number without a panel acts on nothing: Deck 1's queue stays off. The status
    // taken after it waits for every action posted before it.
    auto unknown = http_get(port, "/queue/toggle?deck=9");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "Unknown deck 9");
    EXPECT_EQ(http_get(port, "/status").status, 200);
    EXPECT_FALSE(app->grid->deck_panels["Deck 1"]->controller().queue().mode());

    // A deck that is not connected says so and acts on nothing.
    app->grid->deck_panels["Deck 2"]->controller().set_connected(false);
    auto offline = http_get(port, "/queue/toggle?deck=2");
    EXPECT_EQ(offline.status, 503);
    EXPECT_EQ(offline.body, "Deck 2 offline");
    http_get(port, "/status");
    EXPECT_FALSE(deck2->controller().queue().mode());
}

// A button panel fires its requests back to back. Each goes to the deck in the order sent:
// a Play that the Stop after it overtakes on the deck, or a cue after a later one, would put
// the wrong clip on air. Whether the Play's cue or even its play went out before the Stop
// depends on how fast the requests came, so any prefix of each step's lines may show.
TEST_F(AppTest, ButtonPanelBurstReachesTheDeckInOrderAndTheStatusAgrees)
{
    SimDeck deck(home.path(), "127.0.0.8", 0,
                 {{"Clip 1.mov", "00:00:10:00"},
                  {"Clip 2.mov", "00:00:10:00"},
                  {"Clip 3.mov", "00:00:10:00"},
                  {"Clip 4.mov", "00:00:10:00"},
                  {"Clip 5.mov", "00:00:10:00"}});
    auto& controller = start_one_deck_with_api(deck);
    ASSERT_TRUE(qt_wait_until([&] { return controller.selected_clip_index() == 0 && !controller.suppress_select(); }));
    deck.sim->clear_received();
    const std::uint16_t port = app->_api->port();

    for (const char* target : {"/play?deck=1", "/stop?deck=1", "/next?deck=1", "/next?deck=1", "/next?deck=1"})
        ASSERT_EQ(http_get(port, target).status, 200) << target;
    ASSERT_TRUE(deck.wait_received("goto: clip id: 4"));
    const auto status = http_get(port, "/status");
    // The sentinel is sent after the last cue, on the same command strand.
    const auto lines = lines_before_sentinel(controller, deck);

    std::vector<std::string> transport;
    for (const auto& line : lines)
        if (line.starts_with("goto") || line.starts_with("play") || line.starts_with("stop"))
            transport.push_back(line);
    // In order: each line found after the one before it in the sequence the buttons make. The
    // Stop goes to the deck ahead of the window, so it may come before the Play's cue; then
    // the window's Stop sends it again behind that cue.
    const std::vector<std::string> order{"stop",
                                         "goto: clip id: 1",
                                         "play: single clip: true",
                                         "stop",
                                         "goto: clip id: 2",
                                         "goto: clip id: 3",
                                         "goto: clip id: 4"};
    auto at = order.begin();
    for (const auto& line : transport) {
        at = std::find(at, order.end(), line);
        ASSERT_NE(at, order.end()) << "out of order or unexpected: " << line << "\n"
                                   << ::testing::PrintToString(transport);
        ++at;
    }
    EXPECT_NE(std::find(transport.begin(), transport.end(), "stop"), transport.end());
    EXPECT_EQ(transport.back(), "goto: clip id: 4");
    EXPECT_EQ(deck.sim->transport_state().clip_id, 4);
    EXPECT_NE(deck.sim->transport_state().status, "play");

    EXPECT_EQ(status.status, 200);
    EXPECT_NE(status.body.find("\"Deck 1\": {\"connected\": true, \"playing\": false, \"clip\": \"Clip 4.mov\""),
              std::string::npos)
        << status.body;
}

// The /status text is kept between requests while the decks stay as they were: every
// change must still show, whether pressed through the API (the next request waits for it)
// or by the operator (once the window has published it).
TEST_F(AppTest, StatusKeptBetweenRequestsShowsEveryChange)
{
    SimDeck deck(home.path(), "127.0.0.8");
    auto& controller = start_one_deck_with_api(deck);
    ASSERT_TRUE(qt_wait_until([&] { return controller.selected_clip_index() && !controller.suppress_select(); }));
    const std::uint16_t port = app->_api->port();
    const auto queue_on = [&] {
        const auto status = http_get(port, "/status");
        EXPECT_EQ(status.status, 200);
        return status.body.find("\"queue_mode\": true") != std::string::npos;
    };

    ASSERT_FALSE(queue_on());
    ASSERT_FALSE(queue_on());
    for (const bool on : {true, false, true}) {
        ASSERT_EQ(http_get(port, "/queue/toggle?deck=1").status, 200);
        EXPECT_EQ(queue_on(), on);
    }
    controller.toggle_queue_mode();
    EXPECT_TRUE(qt_wait_until([&] { return !queue_on(); }));
}

// /slot then /play at once: the Play comes inside the switch's wait, while the panel still
// shows slot 1's list. Slot 2 holds the same clips behind one more, so slot 1's id for the
// selected clip would cue the clip before it.
TEST_F(AppTest, PlayRequestedDuringASlotSwitchCuesTheClipByItsNameInTheNewSlot)
{
    const decksim::MediaFolder slot2(home.path() / "media-127.0.0.8-0", 2);
    std::filesystem::create_directories(slot2.path());
    slot2.add_clip("Bumper.mov", *Timecode::parse("00:00:10:00"));
    SimDeck deck(home.path(), "127.0.0.8");
    auto& controller = start_one_deck_with_api(deck);
    ASSERT_TRUE(qt_wait_until([&] { return controller.selected_clip_index() == 0 && !controller.suppress_select(); }));
    ASSERT_EQ(controller.selected_clip()->name, "Intro Loop.mov");
    deck.sim->clear_received();
    const std::uint16_t port = app->_api->port();

    ASSERT_EQ(http_get(port, "/slot?deck=1&slot=2").status, 200);
    ASSERT_EQ(http_get(port, "/play?deck=1").status, 200);
    ASSERT_TRUE(deck.wait_received("play: single clip: true"));
    std::vector<std::string> transport;
    for (const auto& line : lines_before_sentinel(controller, deck))
        if (line.starts_with("goto") || line.starts_with("play"))
            transport.push_back(line);
    EXPECT_EQ(transport, (std::vector<std::string>{"goto: clip id: 2", "play: single clip: true"}));
    EXPECT_EQ(deck.sim->transport_state().clip_id, 2);
}

// The decks are contacted behind the splash: one that answers is online and listed in the
// window's first frame, and the splash itself is left as it was.
TEST_F(AppTest, DecksConnectWhileTheSplashShows)
{
    SimDeck deck(home.path(), "127.0.0.32");
    Config cfg;
    cfg.num_decks = 1;
    cfg.deck_ips = {"127.0.0.32"};
    AppOptions options;
    options.api = false;
    options.update_url.clear();
    options.config = cfg;
    options.deck_link.port = deck.port();
    options.deck_link.timeouts = short_deck_timeouts();
    app = std::make_unique<SpoolwiseApp>(&window, options);
    ASSERT_TRUE(deck.wait_received("clips get", 10s));
    auto showing_main = [&] { return window.centralWidget() && window.centralWidget()->objectName() == "central"; };
    EXPECT_FALSE(showing_main());
    EXPECT_TRUE(window.findChild<QWidget*>("splash_canvas")->isVisible());
    ASSERT_TRUE(qt_wait_until(showing_main, 10s));
    DeckPanel* panel = app->grid->deck_panels["Deck 1"];
    EXPECT_EQ(panel->conn_status->text(), "Online");
    EXPECT_EQ(panel->clip_count->text(), "3 clips");
}

// What the operator prepared survives closing the program: queue (by name), in/out marks,
// play mode and speed come back once the deck's clips are known; a queued clip that is
// gone meanwhile comes back struck through, not dropped.
TEST_F(AppTest, PreparedWorkSurvivesARestart)
{
    SimDeck sim(home.path(), "127.0.0.31");
    AppOptions options;
    options.api = false;
    options.deck_link.port = sim.port();
    auto ready = [&] {
        auto& c = app->grid->deck_panels["Deck 1"]->controller();
        return c.selected_clip_index() && !c.suppress_select();
    };
    start(two_decks("127.0.0.31", "127.0.0.31"), options);
    ASSERT_TRUE(qt_wait_until(ready));
    DeckPanel* panel = app->grid->deck_panels["Deck 1"];
    panel->controller().queue_add(2); // "station ident.mov"
    panel->controller().queue_add(0); // "Intro Loop.mov"
    panel->inout->in_entry->setText("00:00:01:00");
    panel->inout->out_entry->setText("00:00:04:00");
    panel->controller().cycle_play_mode(); // loop clip
    panel->inout->speed_menu->pick("½×");
    const auto state = home.path() / ".spoolwise_state.json";
    // Written a moment after the last change, without a save of the operator's.
    ASSERT_TRUE(qt_wait_until([&] { return read_file(state).find("\"speed\": 50") != std::string::npos; }));
    app.reset();

    std::filesystem::remove(sim.media / "ssd1" / "station ident.mov");
    // A file that comes first on the deck's timeline moves every clip after it: the marks
    // belong to their clip and move with it.
    std::ofstream(sim.media / "ssd1" / "Aardvark.mov") << "x";
    start(two_decks("127.0.0.31", "127.0.0.31"), options);
    panel = app->grid->deck_panels["Deck 1"];
    ASSERT_TRUE(qt_wait_until([&] { return panel->controller().queue().size() == 2; }));
    const auto& entries = panel->controller().queue().entries();
    EXPECT_EQ(entries[0].name, "station ident.mov");
    EXPECT_EQ(entries[1].name, "Intro Loop.mov");
    EXPECT_EQ(entries[1].duration, "00:01:03:17");
    const auto intro = ClipLookup::find(panel->controller().clips(), "Intro Loop.mov");
    ASSERT_TRUE(intro);
    const auto start_frames = Timecode::parse(intro->start)->frames();
    ASSERT_GT(start_frames, 0);
    EXPECT_EQ(panel->inout->in_entry->text().toStdString(), Timecode(start_frames + 25).to_string());
    EXPECT_EQ(panel->inout->out_entry->text().toStdString(), Timecode(start_frames + 100).to_string());
    EXPECT_EQ(panel->controller().play_mode(), PlayMode::loop_clip);
    EXPECT_EQ(panel->controller().play_speed(), 50);
    EXPECT_EQ(panel->inout->speed_menu->value(), "½×");
    ASSERT_EQ(panel->queue_ui->queue_model->rowCount(), 2);
    EXPECT_TRUE(panel->queue_ui->queue_model->missing(0));
    EXPECT_FALSE(panel->queue_ui->queue_model->missing(1));
    // Deck 2 had nothing prepared and gets nothing.
    EXPECT_TRUE(app->grid->deck_panels["Deck 2"]->controller().queue().empty());
}

TEST_F(AppTest, SavedApiSettingsReachTheRunningServerAtOnce)
{
    AppOptions options;
    options.api_port = 0;
    options.deck_link.port = 1;
    Config cfg = two_decks("127.0.0.1", "127.0.0.1");
    // Every 127.x address is this machine; listening on one keeps the others out.
    cfg.api_bind = "127.0.0.5";
    start(cfg, options);
    ASSERT_TRUE(app->_api->bound());
    const std::uint16_t port = app->_api->port();
    // No deck answers here: a request let through reaches the deck check, which says 503.
    EXPECT_EQ(http_get(port, "/play?deck=1", "127.0.0.5").status, 503);
    EXPECT_THROW(http_get(port, "/play?deck=1", "127.0.0.1"), Poco::Net::ConnectionRefusedException);

    cfg.api_key = "a&b c";
    app->_apply_config(cfg);
    EXPECT_EQ(http_get(port, "/play?deck=1", "127.0.0.5").status, 401);
    EXPECT_EQ(http_get(port, "/play?deck=1&key=a%26b%20c", "127.0.0.5").status, 503);
    QTest::mouseClick(app->keys_btn, Qt::LeftButton);
    ASSERT_TRUE(app->_keys_win);
    const QString keys = app->_keys_win->text();
    const QString place = QStringLiteral("127.0.0.5:%1").arg(port);
    EXPECT_TRUE(keys.contains("  Listening on " + place + ": this computer only.\n")) << keys.toStdString();
    EXPECT_TRUE(keys.contains("  http://" + place + "/play?deck=1&key=a%26b%20c\n")) << keys.toStdString();
    EXPECT_FALSE(keys.contains("localhost")) << keys.toStdString();

    cfg.api_key.reset();
    app->_apply_config(cfg);
    EXPECT_EQ(http_get(port, "/play?deck=1", "127.0.0.5").status, 503);
}

TEST_F(AppTest, PortTakenLeavesTheIndicatorRedAndTheRestRuns)
{
    Poco::Net::ServerSocket taken(Poco::Net::SocketAddress("0.0.0.0", 0));
    AppOptions options;
    options.api_port = taken.address().port();
    options.deck_link.port = 1;
    start(two_decks("127.0.0.1", "127.0.0.1"), options);
    ASSERT_TRUE(indicator_checked());
    EXPECT_NE(indicator_colour().find("#cc2200"), std::string::npos);
    EXPECT_FALSE(app->_api->bound());
    EXPECT_TRUE(has_log_context(home.log_text(), "HTTP API server"));
    EXPECT_EQ(app->grid->deck_panels.size(), 2u);
}

TEST_F(AppTest, CloseStopsTheServerPromptlyWithAClientConnected)
{
    AppOptions options;
    options.api_port = 0;
    options.deck_link.port = 1;
    start(two_decks("127.0.0.1", "127.0.0.1"), options);
    ASSERT_TRUE(app->_api->bound());
    Poco::Net::StreamSocket idle(Poco::Net::SocketAddress("127.0.0.1", app->_api->port()));
    auto started = std::chrono::steady_clock::now();
    window.close();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_FALSE(app->_api->bound());
}

TEST_F(AppTest, TopBarButtonsOpenOneWindowEach)
{
    AppOptions options;
    options.api = false;
    options.deck_link.port = 1;
    start(two_decks("127.0.0.1", "127.0.0.1"), options);
    QTest::mouseClick(app->settings_btn, Qt::LeftButton);
    QPointer<SettingsWindow> first = app->_settings_win;
    ASSERT_TRUE(first);
    QTest::mouseClick(app->settings_btn, Qt::LeftButton);
    EXPECT_EQ(app->_settings_win, first);
    QTest::mouseClick(app->keys_btn, Qt::LeftButton);
    ASSERT_TRUE(app->_keys_win);
    QPointer<KeysWindow> keys = app->_keys_win;
    QTest::mouseClick(app->api_label, Qt::LeftButton);
    EXPECT_EQ(app->_keys_win, keys);
    QTest::mouseClick(app->log_btn, Qt::LeftButton);
    EXPECT_TRUE(app->_log_win);
}

TEST_F(AppTest, AnUnreadableConfigurationIsKeptAsideAndTheWindowSaysSo)
{
    const std::string broken = "{\n  \"num_decks\": 3,\n  \"deck_ips\": [\n    \"10.0.0.";
    start_from_file(broken);
    EXPECT_EQ(app->config, default_config());
    std::filesystem::path kept = config_path();
    kept += ".broken";
    EXPECT_EQ(read_file(kept), broken);
    EXPECT_FALSE(std::filesystem::exists(config_path()));
    ASSERT_TRUE(app->config_notice->isVisible());
    EXPECT_EQ(app->config_notice->textFormat(), Qt::PlainText);
    EXPECT_EQ(app->config_notice->text(),
              QStringLiteral("Settings file could not be read (not valid JSON); kept as %1, using the defaults.")
                  .arg(QString::fromStdString(kept.string())));
    EXPECT_TRUE(app->config_notice->styleSheet().contains(colour::WARNING_TEXT));
    EXPECT_EQ(log_messages(home.log_text(), "load_config").size(), 1u);

    // Saving the settings writes a new file beside the kept one, and the notice goes.
    app->_open_settings();
    ASSERT_TRUE(app->_settings_win);
    QTest::mouseClick(app->_settings_win->save_btn, Qt::LeftButton);
    EXPECT_EQ(load_config_from(config_path()), default_config());
    EXPECT_EQ(read_file(kept), broken);
    EXPECT_FALSE(app->config_notice->isVisible());
}

// A broken prepared-work file is set aside as a broken settings file is, and the same line
// under the top bar says so: the operator learns the queues are gone before looking for them.
TEST_F(AppTest, AnUnreadableStateFileIsKeptAsideAndTheWindowSaysSo)
{
    const auto state = home.path() / "state.json";
    write_file(state, "{\"decks\": {\"Deck 1\": {\"queue\": [");
    AppOptions options;
    options.api = false;
    options.state_path = state;
    start(default_config(), options);
    std::filesystem::path kept = state;
    kept += ".broken";
    ASSERT_TRUE(std::filesystem::exists(kept));
    ASSERT_TRUE(app->config_notice->isVisible());
    EXPECT_EQ(app->config_notice->text(),
              QStringLiteral("Prepared work file could not be read (not a state file); kept as %1, nothing restored.")
                  .arg(QString::fromStdString(kept.string())));
}

TEST_F(AppTest, LinksFromTheFileSurviveASaveFromTheSettingsAndAFollowerStaysOut)
{
    start_from_file(R"({"num_decks": 3, "deck_ips": ["127.0.0.1", "127.0.0.1", "127.0.0.1"], "follows": {"3": 1}})");
    EXPECT_EQ(app->config.follows, (std::map<int, int>{{3, 1}}));
    DeckPanel* follower = app->grid->deck_panels.at("Deck 3");
    ASSERT_FALSE(follower->group_tag->isHidden());
    QTest::mouseClick(follower->group_tag, Qt::LeftButton);
    ASSERT_TRUE(app->grid->groups.detached(3));

    app->_open_settings();
    ASSERT_TRUE(app->_settings_win);
    QTest::mouseClick(app->_settings_win->save_btn, Qt::LeftButton);
    EXPECT_EQ(load_config_from(config_path()).follows, (std::map<int, int>{{3, 1}}));
    EXPECT_EQ(app->config.follows, (std::map<int, int>{{3, 1}}));
    EXPECT_EQ(app->grid->groups.follows(), (std::map<int, int>{{3, 1}}));
    EXPECT_TRUE(app->grid->groups.detached(3));
    EXPECT_TRUE(app->grid->deck_panels.at("Deck 3")->group_tag->font().strikeOut());
}

TEST_F(AppTest, AKeyOfTheWrongKindKeepsTheApiToThisComputerAndRefusesEveryAction)
{
    write_file(config_path(), R"({"num_decks": 1, "deck_ips": ["127.0.0.1"], "api_key": 12345})");
    std::filesystem::permissions(config_path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    AppOptions options;
    options.splash = false;
    options.update_url.clear();
    options.api_port = 0;
    options.config_path = config_path();
    options.deck_link.port = 1;
    options.deck_link.timeouts = short_deck_timeouts();
    app = std::make_unique<SpoolwiseApp>(&window, options);
    ASSERT_TRUE(app->_api->bound());
    const std::uint16_t port = app->_api->port();

    const HttpAnswer play = http_get(port, "/play?deck=1");
    EXPECT_EQ(play.status, 503);
    EXPECT_EQ(play.body, "API key setting unreadable");
    EXPECT_EQ(http_get(port, "/status").status, 200);
    // Every 127.x address is this machine; only 127.0.0.1 is listened on.
    EXPECT_THROW(http_get(port, "/status", "127.0.0.5"), Poco::Net::ConnectionRefusedException);

    ASSERT_TRUE(app->config_notice->isVisible());
    EXPECT_EQ(app->config_notice->textFormat(), Qt::PlainText);
    EXPECT_TRUE(app->config_notice->text().contains("api_key is a whole number, not text"))
        << app->config_notice->text().toStdString();
    EXPECT_TRUE(app->config_notice->text().contains("refuses every action"));
    EXPECT_EQ(log_messages(home.log_text(), "load_config").size(), 1u) << home.log_text();
}

TEST_F(AppTest, ACountOfTheWrongKindIsSaidAndTheDecksItLeavesOutKeepTheirPreparedWork)
{
    const auto state = home.path() / ".spoolwise_state.json";
    DeckWork third;
    third.queue = {{"Intro Loop.mov", "1"}};
    third.speed = 50;
    DeckWork fourth;
    fourth.in_point = "00:00:01:00";
    write_file(state, serialize_prepared_work({{"Deck 3", third}, {"Deck 4", fourth}}));

    start_from_file(R"({"num_decks": "4", "deck_ips": ["127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"]})");
    EXPECT_EQ(app->grid->deck_panels.size(), 2u);
    ASSERT_TRUE(app->config_notice->isVisible());
    EXPECT_TRUE(app->config_notice->text().contains("num_decks is text, not a whole number"))
        << app->config_notice->text().toStdString();
    EXPECT_EQ(log_messages(home.log_text(), "load_config").size(), 1u) << home.log_text();

    app->_work_keeper->save_now();
    // Closing right after: the save just asked for is still written.
    app.reset();
    PreparedWork saved;
    ASSERT_TRUE(qt_wait_until([&] {
        saved = load_prepared_work(state).work;
        return saved.count("Deck 1") == 1;
    })) << read_file(state);
    EXPECT_EQ(saved["Deck 3"], third);
    EXPECT_EQ(saved["Deck 4"], fourth);
}

TEST_F(AppTest, AReadableConfigurationIsUsedWithoutANotice)
{
    start_from_file(R"({"num_decks": 1, "deck_ips": ["127.0.0.1"]})");
    EXPECT_EQ(app->config.deck_ips, std::vector<std::string>{"127.0.0.1"});
    EXPECT_FALSE(app->config_notice->isVisible());
    EXPECT_TRUE(std::filesystem::exists(config_path()));
    EXPECT_FALSE(has_log_context(home.log_text(), "load_config"));
}

TEST_F(AppTest, NewerVersionShowsTheBannerUnderTheDecks)
{
    AppOptions options;
    options.api = false;
    options.deck_link.port = 1;
    start(two_decks("127.0.0.1", "127.0.0.1"), options);
    app->_show_update_banner("2.1");
    ASSERT_TRUE(app->update_banner);
    auto* layout = app->root->centralWidget()->layout();
    EXPECT_EQ(layout->indexOf(app->update_banner), layout->indexOf(app->deck_container) + 1);
}

} // namespace
