#pragma once

#include <string>
#include <string_view>

// Quotes a text the way the trace records write values: 'text' with single quotes, or
// "text" when it holds a single quote and no double quote; backslashes and control
// characters escaped. Keeps the log readable and unambiguous for any clip name or value.
std::string log_quote(std::string_view text);
