/*
 * Gives a test its own folder: the constructor points the process-wide log and prepared-work paths
 * into it, and the destructor resets them before deleting it. Two homes alive at once would
 * overwrite each other's settings.
 */
#include "TempHome.h"

#include "core/ErrorLog.h"
#include "core/PreparedWork.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::filesystem::path make_temp_dir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in pattern itself.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

TempHome::TempHome() : _path(make_temp_dir("spoolwise-test"))
{
    set_log_file_path(log_path());
    set_log_size_limit(LOG_SIZE_LIMIT);
    set_prepared_work_path(_path / ".spoolwise_state.json");
}

TempHome::~TempHome()
{
    set_log_file_path({});
    set_log_size_limit(LOG_SIZE_LIMIT);
    set_prepared_work_path({});
    std::error_code ec;
    // Gives back owner rights so the folder can be emptied; ec keeps the destructor from throwing.
    std::filesystem::permissions(_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(_path, ec);
}

std::string TempHome::log_text() const
{
    return read_file(log_path());
}

std::string read_file(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}
