/*
 * Makes outside bytes into well-formed UTF-8, and makes direction controls visible in names.
 * to_valid_utf8 walks the input by the lengths sequence_at reports, copying good sequences and
 * dropping or replacing bad ones. shown_name expects text that is already valid and swaps each
 * control found in the table for its mark.
 */
#include "core/Utf8Text.h"

namespace {

// How long the well-formed sequence starting at bytes[i] is, or how many bytes form the
// maximal ill-formed subsequence there (at least one), with valid telling which.
size_t sequence_at(std::string_view bytes, size_t i, bool& valid)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    valid = true;
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing beyond U+10FFFF
    }
    // Still zero for a byte that cannot lead: a stray continuation byte, C0, C1, or F5 and above.
    if (length == 0) {
        valid = false;
        return 1;
    }
    // Counts the bytes that fit so far. For E2 82 41 it stops at 2, so the pair is one bad
    // subsequence and 41 is read afresh as "A".
    size_t good = 1;
    while (good < length && i + good < bytes.size()) {
        const auto next = static_cast<unsigned char>(bytes[i + good]);
        // Only the second byte has a narrowed range; later ones may be anything from 80 to BF.
        if (next < (good == 1 ? low : 0x80) || next > (good == 1 ? high : 0xBF))
            break;
        ++good;
    }
    // Also false when the text ends in the middle of a sequence.
    valid = good == length;
    return good;
}

} // namespace

std::string to_valid_utf8(std::string_view bytes, InvalidUtf8 invalid)
{
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    // Only a first guess: with replace, one bad byte grows to three.
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        bool valid = false;
        const size_t length = sequence_at(bytes, i, valid);
        if (valid)
            out.append(bytes.substr(i, length));
        else if (invalid == InvalidUtf8::replace)
            out += REPLACEMENT;
        // At least 1 even for bad input, so the loop always advances.
        i += length;
    }
    return out;
}

namespace {

struct BidiControl {
    std::string_view bytes;
    std::string_view mark;
};

// Every character that opens, closes or forces a direction, as UTF-8.
constexpr BidiControl BIDI_CONTROLS[] = {
    {"\xD8\x9C", "\u2039ALM\u203A"},     {"\xE2\x80\x8E", "\u2039LRM\u203A"}, {"\xE2\x80\x8F", "\u2039RLM\u203A"},
    {"\xE2\x80\xAA", "\u2039LRE\u203A"}, {"\xE2\x80\xAB", "\u2039RLE\u203A"}, {"\xE2\x80\xAC", "\u2039PDF\u203A"},
    {"\xE2\x80\xAD", "\u2039LRO\u203A"}, {"\xE2\x80\xAE", "\u2039RLO\u203A"}, {"\xE2\x81\xA6", "\u2039LRI\u203A"},
    {"\xE2\x81\xA7", "\u2039RLI\u203A"}, {"\xE2\x81\xA8", "\u2039FSI\u203A"}, {"\xE2\x81\xA9", "\u2039PDI\u203A"},
};

} // namespace

std::string shown_name(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const BidiControl* found = nullptr;
        // Each control in the table starts with one of these two bytes; one with another lead byte
        // must be added here too, or it is never looked up.
        if (text[i] == '\xD8' || text[i] == '\xE2') {
            for (const BidiControl& control : BIDI_CONTROLS)
                if (text.substr(i).starts_with(control.bytes)) {
                    found = &control;
                    break;
                }
        }
        if (found) {
            out += found->mark;
            i += found->bytes.size();
        } else {
            // Copying byte by byte is enough: D8 and E2 are never continuation bytes, so no match
            // can begin inside another character.
            out += text[i++];
        }
    }
    return out;
}
