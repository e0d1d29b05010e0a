#include "Timecode.h"

#include <cstdio>

namespace decksim {

std::optional<Timecode> Timecode::parse(std::string_view text)
{
    // Two digits per field and a ':' between them; anything else is refused so that
    // a mistyped value reaches the client as "invalid value" instead of a wrong jump.
    if (text.size() != 11)
        return std::nullopt;
    int parts[4] = {};
    for (int i = 0; i < 4; ++i) {
        const char hi = text[i * 3];
        const char lo = text[i * 3 + 1];
        if (hi < '0' || hi > '9' || lo < '0' || lo > '9')
            return std::nullopt;
        if (i < 3 && text[i * 3 + 2] != ':')
            return std::nullopt;
        parts[i] = (hi - '0') * 10 + (lo - '0');
    }
    if (parts[1] >= 60 || parts[2] >= 60 || parts[3] >= kFps)
        return std::nullopt;
    return hmsf(parts[0], parts[1], parts[2], parts[3]);
}

std::string Timecode::to_string() const
{
    const std::int64_t total = frames_ < 0 ? 0 : frames_;
    const auto f = total % kFps;
    const auto s = (total / kFps) % 60;
    const auto m = (total / (kFps * 60)) % 60;
    const auto h = total / (kFps * 3600);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(h),
                  static_cast<long long>(m), static_cast<long long>(s), static_cast<long long>(f));
    return buf;
}

} // namespace decksim
