#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Which asynchronous blocks one controller asked a deck for, kept per controller by the
// share in place of the deck's own (which belong to our link), answered as a deck answers.
class NotifySettings {
public:
    enum class Kind { transport, slot, remote, configuration, display_timecode };
    static constexpr std::size_t KINDS = 5;

    // display_timecode_offered: the deck sends display timecode blocks (older ones refuse).
    explicit NotifySettings(bool display_timecode_offered = true) : _timecode_offered(display_timecode_offered) { }

    // A "notify" command: with parameters it sets them and answers "200 ok" (or an error,
    // changing nothing); without, it answers the "209 notify:" block.
    std::string answer(std::string_view command);

    bool wants(Kind kind) const { return _on[static_cast<std::size_t>(kind)]; }
    bool wants_any() const;

    // The kind of an asynchronous block, known by its name ("508 transport info:" is
    // transport); nothing for a block no controller can ask for here.
    static std::optional<Kind> kind_of(std::string_view message);

private:
    std::array<bool, KINDS> _on{};
    bool _timecode_offered;
};
