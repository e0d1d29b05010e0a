#pragma once

#include <span>
#include <string_view>

// A file built into the program (see cmake/EmbedFiles.cmake).
struct EmbeddedFile {
    std::string_view name; // without its folder: "overview.html"
    std::string_view bytes;
    std::string_view etag; // quoted, as an ETag header carries it; changes with the bytes
};

// The web pages' files: their HTML, style sheet and scripts.
std::span<const EmbeddedFile> page_files();
