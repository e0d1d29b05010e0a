#pragma once

#include <QString>

// Every colour of the dark look, named by what it paints. The values are "#rrggbb" so one
// name serves a style sheet and a QColor alike. Two names may share a value and still
// differ in purpose: a change to one must not drag the other along.
namespace colour {

// ---- Surfaces, from the window inwards ----
inline const QString WINDOW = "#1a1a1a"; // the main window and the application palette
inline const QString DECK_AREA = "#161616"; // behind the deck panels
inline const QString BAR = "#0d0d0d"; // the top bar and the page bar
inline const QString PANEL = "#1e1e1e"; // a deck panel; the side windows
inline const QString SECTION_HEADER = "#161618"; // a collapsible section's title bar
inline const QString WELL = "#141414"; // sunken areas holding content: clip list, drop zone, text pages
inline const QString TIMECODE_BG = "#111111";
inline const QString TRANSPORT_FRAME = "#111111";
inline const QString INOUT_FRAME = "#0d0d0d";
inline const QString QUEUE_FRAME = "#0a0a0a";
inline const QString FIELD = "#2b2b2b"; // text entry fields
inline const QString FIELD_BORDER = "#444444";
inline const QString ALTERNATE_ROW = "#232323"; // every other row of a Qt item view
inline const QString FRAME_LINE = "#333333"; // outlines of a group box and the settings count
inline const QString SPIN_BUTTONS = "#333333"; // the arrow buttons of the settings count

// ---- Text and symbols ----
inline const QString TEXT = "#ffffff"; // on any dark surface or button
inline const QString PAGE_TEXT = "#dddddd"; // the body of the log, keys and guide windows
inline const QString TEXT_SOFT = "#aaaaaa"; // names and captions one step down
inline const QString TEXT_DIM = "#888888";
inline const QString NOTE = "#777777"; // explanations under a form
inline const QString PLACEHOLDER = "#777777"; // an empty field's hint
inline const QString TEXT_MUTED = "#666666"; // an inactive deck's name, the subtitle, queued durations
inline const QString TEXT_DISABLED = "#666666"; // a disabled button's text
inline const QString QUIET = "#555555"; // idle status, small captions, counts
inline const QString TEXT_HINT = "#444444"; // faint hints: the clip count, the empty drop zone
inline const QString SECTION_TITLE = "#555566";
inline const QString LINK = "#5599ff";

// ---- Buttons: fill and the fill under the pointer ----
inline const QString BUTTON = "#2a2a2a";
inline const QString BUTTON_HOVER = "#3a3a3a";
inline const QString WIDE_BUTTON_HOVER = "#383838"; // the settings window's secondary button
inline const QString TOP_BUTTON = "#222222"; // Log, Keys and Settings in the top bar
inline const QString TOP_BUTTON_HOVER = "#333333";
inline const QString TRANSPORT_BUTTON = "#333333";
inline const QString TRANSPORT_BUTTON_HOVER = "#444444";
inline const QString ACCENT = "#0078d7"; // the chosen item, focus, the main action
inline const QString ACCENT_HOVER = "#005fa3";
inline const QString STOP_BUTTON = "#0055aa";
inline const QString STOP_BUTTON_HOVER = "#003d7a";
inline const QString RECORD_BUTTON = "#8b0000";
inline const QString RECORD_BUTTON_HOVER = "#aa2222";
inline const QString CURRENT = "#1a5c1a"; // the current slot; the queue when on
inline const QString CURRENT_HOVER = "#226622";
inline const QString CURRENT_TEXT = "#44ff88";
inline const QString CUE_BUTTON = "#1a4a1a";
inline const QString CUE_BUTTON_HOVER = "#2a6a2a";
inline const QString CUE_TEXT = "#44cc66";
inline const QString DELETE_BUTTON = "#3a1a1a";
inline const QString DELETE_BUTTON_HOVER = "#5a2020";
inline const QString CLEAR_LOG_BUTTON = "#b03030";
inline const QString CLEAR_LOG_BUTTON_HOVER = "#922020";
inline const QString CLEAR_QUEUE_TEXT = "#aa4444";
inline const QString REMOVE_TEXT = "#664444"; // the ✕ of a queued clip and of the in/out marks
inline const QString REMOVE_HOVER = "#4a2020"; // under the ✕ of a queued clip
inline const QString CLEAR_MARKS_HOVER = "#3a2020"; // under the ✕ of the in/out marks
inline const QString SCROLL_HANDLE = "#2a2a2a"; // a deck panel's scroll bar
inline const QString SCROLL_HANDLE_HOVER = "#3a3a3a";
inline const QString WINDOW_SCROLL_HANDLE = "#3a3a3a"; // the side windows' scroll bars

// ---- Deck state ----
inline const QString PLAYING = "#00dd00";
inline const QString ON_AIR = "#008a00"; // a playing deck's ON AIR tag and bottom edge: white text stays readable
inline const QString PASSING = "#ffaa00"; // paused, winding, the queue done
inline const QString ALERT = "#ff3333"; // recording
inline const QString ONLINE = "#00cc66";
inline const QString OFFLINE = "#cc2200";
inline const QString TIMECODE_IDLE = "#333333";
inline const QString LOOP_CLIP_FILL = "#3a2a00";
inline const QString LOOP_ALL = "#00aaff";
inline const QString LOOP_ALL_FILL = "#002a3a";

// ---- Clip list and queue rows ----
inline const QString CLIP_ROW = "#1a1a1a";
inline const QString ROW_HOVER = "#252525";
inline const QString PLAYING_ROW = "#005500";
inline const QString QUEUE_ROW = "#111111";
inline const QString QUEUE_ROW_CURRENT = "#003300";
inline const QString QUEUE_ROW_NEXT = "#1a1a00";
inline const QString QUEUE_ROW_PICKED = "#1a2a3a";
inline const QString QUEUE_NUMBER_CURRENT = "#00ff66";
inline const QString QUEUE_NUMBER_NEXT = "#ffcc00";

// ---- Upload by drop ----
inline const QString DROP_EDGE = "#2a2a2a"; // the drop zone's frame while nothing happens
inline const QString PROGRESS_TRACK = "#2a2a2a";
inline const QString UPLOAD = "#00aa44"; // the frame and bar of an upload
inline const QString UPLOAD_DONE = "#00ff88";
inline const QString ERROR_TEXT = "#ff4444";
inline const QString WARNING_TEXT = "#cc6600";

// ---- Linked decks: a group's colour on the top edge of its panels and on its followers' tags ----
inline const QString GROUP_AMBER = "#e0a030";
inline const QString GROUP_MAGENTA = "#c050c0";
inline const QString GROUP_TEAL = "#20b0a0";
inline const QString GROUP_CORAL = "#e06050";
inline const QString GROUP_LIME = "#90c030";
inline const QString GROUP_VIOLET = "#8070e0";
inline const QString GROUP_PINK = "#e070a0";
inline const QString GROUP_GOLD = "#d0c040";
// In the order the groups take them, by their leaders' numbers: sixteen decks make at most
// eight groups, so no two groups share a colour.
inline const QString GROUPS[]
    = {GROUP_AMBER, GROUP_MAGENTA, GROUP_TEAL, GROUP_CORAL, GROUP_LIME, GROUP_VIOLET, GROUP_PINK, GROUP_GOLD};
inline const QString GROUP_TAG_OUT = "#555555"; // the tag of a follower taken out of its group

// ---- Update banner ----
inline const QString BANNER = "#1a3a00";
inline const QString BANNER_TEXT = "#88ff44";
inline const QString BANNER_BUTTON = "#44aa00";
inline const QString BANNER_BUTTON_HOVER = "#338800";
inline const QString BANNER_CLOSE_HOVER = "#2a5a00";

// ---- Transport symbols ----
inline const QString ICON = "#cccccc"; // skip and wind
inline const QString ICON_BRIGHT = "#ffffff"; // play and stop
inline const QString ICON_RECORD = "#ff4444";

// ---- Splash screen ----
inline const QString SPLASH_BG = "#0a0a0a";
inline const QString SPLASH_FALLBACK = "#0d0d0d"; // behind the drawn title when the artwork is missing
inline const QString SPLASH_ACCENT = "#00cc66"; // the progress bar and the drawn subtitle
inline const QString SPLASH_TRACK = "#222222";

} // namespace colour
