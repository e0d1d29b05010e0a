#include "ReadOnlyFolder.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// "nobody" and "nogroup" on Debian.
constexpr uid_t UNPRIVILEGED = 65534;

} // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path folder) : _folder(std::move(folder))
{
    using std::filesystem::perms;
    std::filesystem::permissions(_folder,
                                 perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec
                                     | perms::others_read | perms::others_exec);
    // Per thread, unlike setuid: the rest of the test program keeps its identity.
    if (::geteuid() == 0) {
        _old_fsgid = ::setfsgid(UNPRIVILEGED);
        _old_fsuid = ::setfsuid(UNPRIVILEGED);
    }
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    if (_old_fsuid >= 0) {
        ::setfsuid(static_cast<uid_t>(_old_fsuid));
        ::setfsgid(static_cast<gid_t>(_old_fsgid));
    }
    std::error_code ignored;
    std::filesystem::permissions(_folder, std::filesystem::perms::owner_all, ignored);
}
