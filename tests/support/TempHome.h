#pragma once

#include <filesystem>
#include <string>

// A fresh directory for one test, with the error log pointed into it; removed afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path log_path() const { return _path / ".spoolwise_errors.log"; }
    std::string log_text() const;

private:
    std::filesystem::path _path;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
