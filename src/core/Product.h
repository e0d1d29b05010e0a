#pragma once

// What the program says of itself: its page, its credit line, its logo's file name.
inline const char* const PRODUCT_PAGE_URL = "https://spoolwise.example.com/";
inline const char* const CREDIT_TEXT = "the Spoolwise project";
inline const char* const LOGO_IMAGE = "logo_spoolwise.png";
