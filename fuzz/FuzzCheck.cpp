/*
 * Shared ground for the fuzz targets: it ends the process on a broken invariant, decodes UTF-8 by
 * itself to judge text, and turns raw bytes into a series of reads. The pieces are views into the
 * caller's data, which must outlive them.
 */
#include "FuzzCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

void fuzz_check_failed(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

bool is_valid_utf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        size_t len = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            cp = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            cp = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        // Tested before the continuation bytes are read, so a sequence cut off by the end of the
        // text is refused, not read past.
        if (i + len > text.size())
            return false;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr std::uint32_t MIN_FOR_LENGTH[5] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length. C0 AF decodes to 0x2F, below the 0x80 a
        // two-byte form must reach, so it is refused as overlong.
        if (cp < MIN_FOR_LENGTH[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

ChunkedInput cut_input(const std::uint8_t* data, std::size_t size)
{
    ChunkedInput input;
    if (size < 2)
        return input;
    const size_t first = data[0];
    const size_t later = data[1];
    input.text = std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string_view rest = input.text;
    size_t piece = first;
    while (!rest.empty()) {
        // Sizes 3 and 2 cut "abcdefg" into "abc", "de", "fg". Taking everything for 0 also keeps
        // the loop from stalling on empty pieces.
        const size_t n = piece == 0 ? rest.size() : std::min(piece, rest.size());
        input.chunks.push_back(rest.substr(0, n));
        rest.remove_prefix(n);
        piece = later;
    }
    return input;
}
