/*
 * Shows the configuration as an editable form and turns it back into a Config when the operator
 * saves. The constructor builds a row for every possible deck, and the count field only decides
 * which rows are visible and which leaders are offered. _save reads the fields into a fresh Config
 * and stops at the first invalid entry with the window still open. A valid Config goes to the save
 * function first and to on_save only if that succeeded; then the window closes, taking its guide
 * windows along and running the closed callback once.
 */
#include "ui/dialogs/SettingsWindow.h"

#include "core/DeckGroups.h"
#include "core/platform/HostAddress.h"
#include "ui/kit/CountSpinBox.h"
#include "ui/dialogs/FollowsBox.h"
#include "ui/dialogs/GuideWindow.h"
#include "ui/kit/MessageBox.h"
#include "core/ListenAddress.h"
#include "ui/kit/Style.h"
#include "ui/dialogs/TextWindow.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

// Shared by the count row, the scroll area and the buttons, so their left and right edges line up.
constexpr int SIDE = 24;
// The fallback when the field holds no number; the product's default deck count.
constexpr int DEFAULT_SHOWN_ROWS = 2;

// The fixed width makes the fields of successive rows start at the same place.
QLabel* grey_label(const QString& text, int width, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ui_font(12));
    label->setStyleSheet(label_style(colour::TEXT_SOFT));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QPushButton* wide_button(const QString& text, int height, const QFont& font, const QString& fill, const QString& hover,
                         QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(height);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(button_style(fill, hover, colour::TEXT, 10));
    return button;
}

QLineEdit* entry_field(const QString& name, QWidget* parent)
{
    auto* entry = new QLineEdit(parent);
    entry->setObjectName(name);
    entry->setFixedSize(220, 28);
    entry->setFont(mono_font(12));
    entry->setStyleSheet(field_style(8, 8));
    return entry;
}

// A missing list and an empty one both show as an empty field. The result can be read back by
// list_of: "a" and "b" become "a, b" and split into the same two entries.
QString joined(const std::optional<std::vector<std::string>>& list)
{
    QStringList items;
    for (const std::string& item : list.value_or(std::vector<std::string>{}))
        items << QString::fromStdString(item);
    return items.join(QStringLiteral(", "));
}

// Commas or blanks separate the entries: neither occurs in a host name or an origin.
std::optional<std::vector<std::string>> list_of(const QString& text)
{
    // A run of separators counts as one, and empty parts are skipped, so " a,, b " gives "a" and
    // "b". A field with nothing but separators gives no list at all rather than an empty one.
    std::vector<std::string> items;
    for (const QString& item : text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts))
        items.push_back(item.toStdString());
    if (items.empty())
        return std::nullopt;
    return items;
}

FollowsBox* follows_box(int deck, QWidget* parent)
{
    auto* box = new FollowsBox(parent, deck);
    box->setFixedSize(120, 26);
    box->setFont(ui_font(11));
    box->setStyleSheet(QStringLiteral("QComboBox { background-color: %1; color: %2; border: 1px solid %3; "
                                      "border-radius: 6px; padding: 0 8px; }"
                                      "QComboBox:focus { border-color: %4; }"
                                      "QComboBox QAbstractItemView { background-color: %1; color: %2; "
                                      "selection-background-color: %4; }")
                           .arg(colour::FIELD, colour::TEXT, colour::FIELD_BORDER, colour::ACCENT));
    return box;
}

// Blanks around the text are dropped, and a blank field comes back as unset, not as an empty
// string.
std::optional<std::string> text_of(const QLineEdit* entry)
{
    const QString text = entry->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text.toStdString();
}

} // namespace

// The update URL and the format permission have no field in this form. They are kept from the
// incoming config so that _save can write them back unchanged; without that, each save would lose
// them.
SettingsWindow::SettingsWindow(QWidget* parent, const Config& config, std::function<void(const Config&)> on_save_,
                               std::function<void()> on_closed, SaveFunction save)
    : QWidget(parent, Qt::Window), on_save(std::move(on_save_)), _on_closed(std::move(on_closed)),
      _save_config(std::move(save)), _update_url(config.update_url),
      _share_allow_format(config.share_allow_format)
{
    setObjectName(QStringLiteral("settings_window"));
    // Closing also deletes the window, but only once control is back in the event loop. Whoever
    // keeps a pointer to it needs one that clears itself, such as the QPointer in show_or_raise.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Spoolwise — Settings"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(colour::PANEL));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 16, 0, 16);
    layout->setSpacing(0);

    auto* heading = new QLabel(QStringLiteral("HyperDeck Configuration"), this);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(ui_font(15, true));
    heading->setStyleSheet(label_style(colour::TEXT));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addSpacing(8);

    auto* count_row = new QWidget(this);
    auto* count_layout = new QHBoxLayout(count_row);
    count_layout->setContentsMargins(SIDE, 0, SIDE, 0);
    count_layout->setSpacing(8);
    count_layout->addWidget(grey_label(QStringLiteral("Number of HyperDecks:"), 180, count_row));
    _num_var = new CountSpinBox(count_row, 1, MAX_DECKS);
    _num_var->setObjectName(QStringLiteral("num_decks_spin"));
    _num_var->setFont(ui_font(13, true));
    _num_var->setAlignment(Qt::AlignCenter);
    _num_var->setStyleSheet(
        QStringLiteral("QAbstractSpinBox { background-color: %1; color: %2; border: 1px solid %3; padding: 2px;"
                       " selection-background-color: %4; }"
                       "QAbstractSpinBox::up-button, QAbstractSpinBox::down-button { background-color: %5; width: "
                       "16px; border: none; }")
            .arg(colour::PANEL, colour::TEXT, colour::FRAME_LINE, colour::ACCENT, colour::SPIN_BUTTONS));
    _num_var->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Four characters of text beside the arrow buttons.
    _num_var->setFixedWidth(QFontMetrics(_num_var->font()).horizontalAdvance(QStringLiteral("0000")) + 30);
    // A stored count above MAX_DECKS is cut to it, since there are no rows beyond. The number is
    // set before on_change is assigned: _update_ip_fields indexes the row lists, which are still
    // empty at this point.
    _num_var->set_number(std::min(config.num_decks, MAX_DECKS));
    // Typed or stepped: the rows Save will write are the rows shown.
    _num_var->on_change = [this] { _update_ip_fields(); };
    count_layout->addWidget(_num_var);
    count_layout->addStretch(1);
    layout->addWidget(count_row);
    layout->addSpacing(8);

    _ip_scroll = new QScrollArea(this);
    _ip_scroll->setObjectName(QStringLiteral("ip_scroll"));
    _ip_scroll->setWidgetResizable(true);
    _ip_scroll->setFrameShape(QFrame::NoFrame);
    _ip_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _ip_scroll->setMinimumHeight(220);
    _ip_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }")
                              + scroll_bar_style(colour::WINDOW_SCROLL_HANDLE));
    // Created without a parent; the scroll area takes ownership in setWidget below.
    auto* rows = new QWidget;
    rows->setObjectName(QStringLiteral("ip_rows"));
    // The selector names this one widget. A bare background rule would also apply to the labels
    // and fields inside it.
    rows->setStyleSheet(QStringLiteral("QWidget#ip_rows { background: %1; }").arg(colour::PANEL));
    auto* rows_layout = new QVBoxLayout(rows);
    rows_layout->setContentsMargins(0, 0, 0, 0);
    rows_layout->setSpacing(4);
    // Every possible deck has its row, so a count stepped down and up again finds what
    // was typed before.
    for (int i = 0; i < MAX_DECKS; ++i) {
        // One widget holds the deck's address, follows and share lines, so hiding it hides all
        // three.
        auto* row = new QWidget(rows);
        auto* row_layout = new QVBoxLayout(row);
        row_layout->setContentsMargins(0, 0, 0, 0);
        row_layout->setSpacing(2);
        auto* ip_line = new QHBoxLayout;
        ip_line->setSpacing(10);
        ip_line->addWidget(grey_label(QStringLiteral("Deck %1 IP").arg(i + 1), 100, row));
        auto* entry = entry_field(QStringLiteral("deck_ip_%1").arg(i + 1), row);
        // Decks past the end of the saved list start with their default address. With two
        // addresses saved, rows 1 and 2 show those and row 3 shows default_deck_ip(2), as the
        // index counts from zero.
        const std::string ip = i < static_cast<int>(config.deck_ips.size()) ? config.deck_ips[static_cast<size_t>(i)]
                                                                            : default_deck_ip(i);
        entry->setText(QString::fromStdString(ip));
        ip_line->addWidget(entry);
        ip_line->addStretch(1);
        row_layout->addLayout(ip_line);
        auto* follows_line = new QHBoxLayout;
        follows_line->setSpacing(10);
        follows_line->addWidget(grey_label(QStringLiteral("Follows:"), 100, row));
        auto* box = follows_box(i + 1, row);
        // The follows and share maps are keyed by deck number, counted from 1, while the row lists
        // are indexed from 0. A deck without an entry keeps "none".
        if (auto link = config.follows.find(i + 1); link != config.follows.end())
            box->set_leader(link->second);
        follows_line->addWidget(box);
        follows_line->addStretch(1);
        row_layout->addLayout(follows_line);
        auto* share_line = new QHBoxLayout;
        share_line->setSpacing(10);
        share_line->addWidget(grey_label(QStringLiteral("Share as:"), 100, row));
        auto* share = entry_field(QStringLiteral("deck_share_%1").arg(i + 1), row);
        share->setPlaceholderText(QStringLiteral("not shared"));
        share->setToolTip(QStringLiteral(
            "Other controllers (a vision mixer, a panel host) reach this deck through Spoolwise on this address "
            "and port, e.g. 0.0.0.0:9993."));
        if (auto shared = config.deck_share.find(i + 1); shared != config.deck_share.end())
            share->setText(QString::fromStdString(shared->second));
        share_line->addWidget(share);
        share_line->addStretch(1);
        row_layout->addLayout(share_line);
        // The share, row, address and follows lists each grow by one per pass, so index i means
        // deck i + 1 in all of them. _update_ip_fields and _save rely on that.
        _share_entries.push_back(share);
        rows_layout->addWidget(row);
        _ip_rows.push_back(row);
        _ip_entries.push_back(entry);
        _follows_boxes.push_back(box);
    }
    // Below the addresses, so the window keeps its size; hidden rows take no room above it.
    rows_layout->addSpacing(12);
    // This group has to be built before the sharing group, which copies its style sheet from
    // _api_group.
    rows_layout->addWidget(_build_api_group(config, rows));
    rows_layout->addSpacing(12);
    rows_layout->addWidget(_build_share_group(config, rows));
    rows_layout->addStretch(1);
    _ip_scroll->setWidget(rows);
    auto* scroll_row = new QHBoxLayout;
    scroll_row->setContentsMargins(SIDE, 0, SIDE, 0);
    scroll_row->addWidget(_ip_scroll);
    layout->addLayout(scroll_row, 1);

    // The doubled ampersand shows as a single one; alone it would mark a keyboard mnemonic.
    save_btn = wide_button(QStringLiteral("Save && Reconnect"), 44, ui_font(13, true), colour::ACCENT,
                           colour::ACCENT_HOVER, this);
    save_btn->setObjectName(QStringLiteral("save_btn"));
    connect(save_btn, &QPushButton::clicked, this, &SettingsWindow::_save);
    guide_btn = wide_button(QStringLiteral("📖  Getting Started Guide"), 36, ui_font(11), colour::BUTTON,
                            colour::WIDE_BUTTON_HOVER, this);
    guide_btn->setObjectName(QStringLiteral("guide_btn"));
    connect(guide_btn, &QPushButton::clicked, this, &SettingsWindow::_show_guide);
    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(SIDE, 16, SIDE, 0);
    buttons->setSpacing(8);
    buttons->addWidget(save_btn);
    buttons->addWidget(guide_btn);
    layout->addLayout(buttons);

    // Applies the initial count by hand, as on_change was not yet set when the number went in. It
    // must follow the loop above, because it touches the row and follows box of every deck up to
    // MAX_DECKS.
    _update_ip_fields();
    TextWindow::bring_to_front(this);
}

QGroupBox* SettingsWindow::_build_api_group(const Config& config, QWidget* parent)
{
    _api_group = new QGroupBox(QStringLiteral("HTTP API"), parent);
    _api_group->setObjectName(QStringLiteral("api_group"));
    _api_group->setFont(ui_font(12, true));
    _api_group->setStyleSheet(
        QStringLiteral("QGroupBox { color: %1; border: 1px solid %2; border-radius: 8px; margin-top: 10px; "
                       "padding-top: 6px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }")
            .arg(colour::TEXT, colour::FRAME_LINE));
    auto* layout = new QVBoxLayout(_api_group);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    // Puts a label and a field on one line. Each field is created with the group as its parent
    // before it gets here, so the group owns it.
    const auto add_row = [&](const QString& label, QLineEdit* entry) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(grey_label(label, 100, _api_group));
        row->addWidget(entry);
        row->addStretch(1);
        layout->addLayout(row);
    };

    _api_bind_entry = entry_field(QStringLiteral("api_bind_entry"), _api_group);
    _api_bind_entry->setPlaceholderText(QStringLiteral("all interfaces"));
    // An unset address shows as an empty field with its placeholder, and text_of turns an empty
    // field back into unset on saving.
    _api_bind_entry->setText(QString::fromStdString(config.api_bind.value_or("")));
    add_row(QStringLiteral("Listen on"), _api_bind_entry);
    _api_hosts_entry = entry_field(QStringLiteral("api_allowed_hosts_entry"), _api_group);
    _api_hosts_entry->setPlaceholderText(QStringLiteral("studio-pc.lan, …"));
    _api_hosts_entry->setText(joined(config.api_allowed_hosts));
    add_row(QStringLiteral("Allowed hosts"), _api_hosts_entry);
    _api_origins_entry = entry_field(QStringLiteral("api_allowed_origins_entry"), _api_group);
    _api_origins_entry->setPlaceholderText(QStringLiteral("http://dashboard:8080, …"));
    _api_origins_entry->setText(joined(config.api_allowed_origins));
    add_row(QStringLiteral("Allowed origins"), _api_origins_entry);
    _api_key_entry = entry_field(QStringLiteral("api_key_entry"), _api_group);
    // A stored key is masked when the window opens; only _generate_key switches the field to
    // readable text.
    _api_key_entry->setEchoMode(QLineEdit::Password);
    _api_key_entry->setPlaceholderText(QStringLiteral("none"));
    _api_key_entry->setText(QString::fromStdString(config.api_key.value_or("")));
    add_row(QStringLiteral("API key"), _api_key_entry);
    _api_key_generate = new QPushButton(QStringLiteral("Generate key"), _api_group);
    _api_key_generate->setObjectName(QStringLiteral("api_key_generate"));
    _api_key_generate->setFont(ui_font(11));
    connect(_api_key_generate, &QPushButton::clicked, this, &SettingsWindow::_generate_key);
    auto* generate_row = new QHBoxLayout;
    // The label width of 100 plus the row spacing of 10, so the button starts where the fields
    // above it do.
    generate_row->addSpacing(110);
    generate_row->addWidget(_api_key_generate);
    generate_row->addStretch(1);
    layout->addLayout(generate_row);

    auto* note = new QLabel(
        QStringLiteral(
            "Button panels need none of these. Allowed hosts: further names the panels use for this computer. "
            "Allowed origins: web pages that may drive the API. With a key, every request must carry ?key= or a Bearer "
            "token; only a key stops a web page that hides where it comes from. "
            "Separate entries with commas. Changes apply at once, the listening address at the next start."),
        _api_group);
    note->setObjectName(QStringLiteral("api_note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(ui_font(10));
    note->setStyleSheet(label_style(colour::NOTE));
    layout->addWidget(note);
    return _api_group;
}

QGroupBox* SettingsWindow::_build_share_group(const Config& config, QWidget* parent)
{
    auto* group = new QGroupBox(QStringLiteral("Deck sharing"), parent);
    group->setObjectName(QStringLiteral("share_group"));
    group->setFont(ui_font(12, true));
    // Reads the finished API group, so _api_group must already exist and be styled.
    group->setStyleSheet(_api_group->styleSheet());
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(grey_label(QStringLiteral("Allowed controllers"), 100, group));
    _share_clients_entry = entry_field(QStringLiteral("share_allowed_clients_entry"), group);
    _share_clients_entry->setPlaceholderText(QStringLiteral("anyone"));
    // No stored list leaves the field empty, and the "anyone" placeholder shows what that means.
    _share_clients_entry->setText(joined(config.share_allowed_clients));
    row->addWidget(_share_clients_entry);
    row->addStretch(1);
    layout->addLayout(row);
    auto* note = new QLabel(
        QStringLiteral("A deck takes one controller at a time. A deck with a \"Share as\" address is served there to "
                       "other controllers through Spoolwise's connection, up to 8 at once. Allowed controllers: their "
                       "IP addresses, separated by commas; empty lets anyone who can reach the port connect."),
        group);
    note->setObjectName(QStringLiteral("share_note"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(ui_font(10));
    note->setStyleSheet(label_style(colour::NOTE));
    layout->addWidget(note);
    return group;
}

// Fills the key field with a new random key, replacing what was there. Nothing is stored or put to
// use until the operator saves.
void SettingsWindow::_generate_key()
{
    // Letters and digits only: the key goes into panel addresses as it stands.
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int LENGTH = 32;
    QString key;
    // Draws from the system's random source. sizeof counts the terminating null, so 63 - 1 = 62 is
    // the bound and the index runs from 0 to 61; without the subtraction the null could end up in
    // the key.
    for (int i = 0; i < LENGTH; ++i)
        key += QLatin1Char(ALPHABET[QRandomGenerator::system()->bounded(static_cast<int>(sizeof ALPHABET - 1))]);
    _api_key_entry->setText(key);
    // Shown, so the operator can copy it into panels that take a Bearer token.
    _api_key_entry->setEchoMode(QLineEdit::Normal);
}

// The deck count in the field, or nothing while the field holds no number. _update_ip_fields then
// falls back to a default number of rows, whereas _save does nothing.
std::optional<int> SettingsWindow::count() const
{
    std::optional<long long> n = _num_var->number();
    if (!n)
        return std::nullopt;
    // Clamped while still a long long, so a huge number cannot overflow the int: 5000000000
    // becomes MAX_DECKS, and 0 becomes 1.
    return static_cast<int>(std::clamp<long long>(*n, 1, MAX_DECKS));
}

// Matches the form to the count. With 3, the rows of decks 1 to 3 are visible and every follows
// box offers leaders up to Deck 3. Hidden rows are updated too, so they are right when the count
// goes up again.
void SettingsWindow::_update_ip_fields()
{
    const int shown = count().value_or(DEFAULT_SHOWN_ROWS);
    for (int i = 0; i < MAX_DECKS; ++i) {
        _ip_rows[static_cast<size_t>(i)]->setVisible(i < shown);
        _follows_boxes[static_cast<size_t>(i)]->limit_to(shown);
    }
    _resize_window();
}

void SettingsWindow::_resize_window()
{
    // One size for every count: the address list scrolls instead.
    setFixedSize(420, 520);
}

// Collects and checks the whole form before anything is stored. Each failed check shows a message
// and returns, leaving the window and the typed text as they are, so the operator can correct one
// problem at a time.
void SettingsWindow::_save()
{
    const std::optional<int> n = count();
    if (!n)
        return;
    // The first n rows count even when still hidden because the count was typed.
    Config cfg;
    // cfg starts from the defaults, not from the config the window was opened with. A setting
    // added to Config therefore has to be filled in here as well, or every save puts it back to
    // its default.
    cfg.num_decks = *n;
    // Only the first n rows are checked and stored, so deck_ips ends up with exactly n entries. An
    // invalid address in a row beyond the count does not block saving.
    for (int i = 0; i < *n; ++i) {
        const QString ip = _ip_entries[static_cast<size_t>(i)]->text().trimmed();
        if (ip.isEmpty()) {
            MessageBox::show_warning(this, QStringLiteral("Invalid IP"),
                                     QStringLiteral("Deck %1 IP address is empty.").arg(i + 1));
            return;
        }
        if (!is_host_address(ip.toStdString())) {
            // The typed text is filled in last. Were it put in earlier, a "%1" typed by the
            // operator could be taken for a place marker by the next arg call.
            MessageBox::show_warning(this, QStringLiteral("Invalid IP"),
                                     QStringLiteral("Deck %1 address \"%2\" is neither an IP address nor a host name.")
                                         .arg(i + 1)
                                         .arg(ip));
            return;
        }
        cfg.deck_ips.push_back(ip.toStdString());
    }
    for (int i = 0; i < *n; ++i) {
        // A leader beyond the count is gone with its row.
        const std::optional<int> leader = _follows_boxes[static_cast<size_t>(i)]->leader();
        // The box keeps a pick beyond the count, so it has to be dropped here: with n = 3, a deck
        // set to follow Deck 4 is saved as following none.
        if (leader && *leader <= *n)
            cfg.follows[i + 1] = *leader;
    }
    // Following goes one level deep. If Deck 3 follows Deck 2 and Deck 2 follows Deck 1, saving is
    // refused. The check comes after the filter above, so links to decks beyond the count cannot
    // trigger it.
    if (const std::optional<FollowChain> chain = DeckGroups::first_chain(cfg.follows)) {
        MessageBox::show_warning(this, QStringLiteral("Invalid Follows"),
                                 QStringLiteral("Deck %1 cannot follow Deck %2: Deck %2 follows Deck %3.")
                                     .arg(chain->follower)
                                     .arg(chain->middle)
                                     .arg(chain->leader));
        return;
    }
    // Remembers which deck first claimed each host and port, to catch two decks sharing the same
    // one.
    std::map<std::string, int> shared_on;
    for (int i = 0; i < *n; ++i) {
        const QString text = _share_entries[static_cast<size_t>(i)]->text().trimmed();
        // An empty field means the deck is not shared, and it gets no entry in deck_share.
        if (text.isEmpty())
            continue;
        const auto address = parse_listen_address(text.toStdString());
        if (!address) {
            MessageBox::show_warning(
                this, QStringLiteral("Invalid Share Address"),
                QStringLiteral("Deck %1 \"Share as\" \"%2\" is not an IP address and port, such as 0.0.0.0:9993.")
                    .arg(i + 1)
                    .arg(text));
            return;
        }
        // Built from the parsed host and port rather than the typed text, so only what the parser
        // made of the entry is compared.
        const std::string key = address->host + "|" + std::to_string(address->port);
        if (auto [other, fresh] = shared_on.emplace(key, i + 1); !fresh) {
            MessageBox::show_warning(this, QStringLiteral("Invalid Share Address"),
                                     QStringLiteral("Deck %1 and Deck %2 cannot both be shared on %3.")
                                         .arg(other->second)
                                         .arg(i + 1)
                                         .arg(text));
            return;
        }
        // Stores the address as typed, without outer blanks, not a rebuilt form of the parsed one.
        cfg.deck_share[i + 1] = text.toStdString();
    }
    // The lists and texts from here on are stored without a check of their own; an empty field
    // becomes unset.
    cfg.share_allowed_clients = list_of(_share_clients_entry->text());
    cfg.share_allow_format = _share_allow_format;
    cfg.api_bind = text_of(_api_bind_entry);
    cfg.api_allowed_hosts = list_of(_api_hosts_entry->text());
    cfg.api_allowed_origins = list_of(_api_origins_entry->text());
    cfg.api_key = text_of(_api_key_entry);
    cfg.update_url = _update_url;
    // Without a save function this step is skipped. When saving fails, the method returns before
    // on_save, so the caller never acts on settings that were not stored.
    if (_save_config) {
        if (const std::error_code error = _save_config(cfg)) {
            MessageBox::show_error(this, QStringLiteral("Settings not saved"),
                                   QStringLiteral("The settings could not be saved: %1.\n\n"
                                                  "The file keeps its earlier settings; what you typed is still here.")
                                       .arg(QString::fromStdString(error.message())));
            return;
        }
    }
    // Called before close, so the closed callback runs only after the new settings have been
    // handed over.
    if (on_save)
        on_save(cfg);
    close();
}

void SettingsWindow::_show_guide()
{
    // Each click adds another guide with this window as its parent. Entries can outlast their
    // windows, so code that walks the list tests each one first.
    _guides.emplace_back(new GuideWindow(this));
}

// A closed guide may still exist for a moment before it is deleted, so hidden ones are left out
// along with those already gone.
std::vector<GuideWindow*> SettingsWindow::guide_windows() const
{
    std::vector<GuideWindow*> open;
    for (const auto& guide : _guides)
        if (guide && !guide->isHidden())
            open.push_back(guide);
    return open;
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    // The base class handles the event first. If the close is refused, the guides stay open and
    // the callback is kept for a later close.
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    // Child windows do not hide with their parent; they go now, not at the deferred delete.
    for (const auto& guide : _guides)
        if (guide)
            guide->close();
    // The member is emptied before the call, so a second close event cannot run the callback
    // again. The local copy also keeps the function alive while it runs.
    if (auto on_closed = std::exchange(_on_closed, nullptr))
        on_closed();
}

SettingsWindow* SettingsWindow::show_or_raise(QPointer<SettingsWindow>& slot, QWidget* parent, const Config& config,
                                              std::function<void(const Config&)> on_save, SaveFunction save)
{
    // A window closed by its box is only deleted later; it must not be brought back.
    if (slot && !slot->isHidden()) {
        // The open window keeps its fields and its own callbacks; the config and functions passed
        // to this call are dropped.
        TextWindow::bring_to_front(slot);
        return slot;
    }
    // The empty argument is the closed callback: windows opened this way have none. The QPointer
    // clears itself when the window is deleted, so the next call builds a new one from the config
    // it is given.
    slot = new SettingsWindow(parent, config, std::move(on_save), {}, std::move(save));
    return slot;
}
