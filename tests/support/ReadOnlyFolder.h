#pragma once

#include <filesystem>

// Makes a folder read-only for the calling thread, and for the threads it starts meanwhile,
// until the end of the scope. Root ignores a folder's mode, and the tests run as root: the
// thread then takes an ordinary user's identity for file access as well.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

private:
    std::filesystem::path _folder;
    int _old_fsuid = -1;
    int _old_fsgid = -1;
};
