#pragma once

#include "api/ApiResponse.h"

#include <optional>
#include <string_view>

// The crew's web pages, served from files built into the program: the deck overview at "/",
// the talent clock at "/clock", and their style sheet and scripts under "/pages/".

// Where the pages' style sheet and scripts live. They are the same bytes for everyone and act
// on nothing, so they are served without the API key; the pages themselves need it.
inline constexpr std::string_view PAGE_FILES_PATH = "/pages/";

// The answer for a path of the pages (as split_target gives it: "/" may arrive as ""); none
// for any other path.
std::optional<ApiResponse> page_answer(std::string_view path);

// True for "/" (or ""), "/clock" and every file under PAGE_FILES_PATH, known or not.
bool is_page_path(std::string_view path);
