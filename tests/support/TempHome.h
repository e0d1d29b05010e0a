#pragma once

#include <filesystem>
#include <string>

// A fresh directory for one test, with the error log pointed into it at its product size
// limit; removed afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path log_path() const { return _path / ".spoolwise_errors.log"; }
    std::filesystem::path previous_log_path() const { return _path / ".spoolwise_errors.log.1"; }
    std::string log_text() const;

private:
    std::filesystem::path _path;
};

// A new, empty folder under the system's temporary folder, named after `prefix`; the
// caller removes it.
std::filesystem::path make_temp_dir(const std::string& prefix);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);
