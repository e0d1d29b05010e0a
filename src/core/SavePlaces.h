#pragma once

#include <filesystem>
#include <string>

// The files the program keeps its work in.
struct SavePlaces {
    std::filesystem::path settings;
    std::filesystem::path prepared_work;
    std::filesystem::path log;
};

// What of it cannot be saved now and why, in one line for the operator ("Settings,
// prepared work and the log cannot be saved: /home/op: Permission denied."), or empty
// when all can. Looks by making and removing an empty file where a save would write.
std::string unsaved_notice(const SavePlaces& places);
