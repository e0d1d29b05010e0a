#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// An invariant the fuzzed code must keep. A broken one aborts, which libFuzzer reports as a
// crash and saves the input that caused it.
#define FUZZ_CHECK(cond) ((cond) ? static_cast<void>(0) : fuzz_check_failed(#cond, __FILE__, __LINE__))

[[noreturn]] void fuzz_check_failed(const char* what, const char* file, int line);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The input as the fuzzers read it when they cut it into pieces: the first byte is the size
// of the first piece, the second the size of every later piece (0: all that is left), the
// rest is the text. The seeds stay readable text behind two bytes.
struct ChunkedInput {
    std::string_view text;
    std::vector<std::string_view> chunks;
};
ChunkedInput cut_input(const std::uint8_t* data, std::size_t size);
