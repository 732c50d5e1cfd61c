#include "package_engine/salvage/CDirectoryManager.h"

#include "platform/zip/ZipCommon.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

bool CDirectoryManager::CreateFolderPath(const std::filesystem::path& path) const
{
    const std::string& text = path.native();
    if (text.find('/') == std::string::npos)
        return false;
    std::string growing;
    std::size_t nStart = 0;
    while (nStart <= text.size()) {
        std::size_t nEnd = text.find('/', nStart);
        if (nEnd == std::string::npos)
            nEnd = text.size();
        const std::string component = text.substr(nStart, nEnd - nStart);
        if (nStart == 0 && component.empty())
            growing.assign(1, '/'); // an absolute path starts at the root
        else if (!component.empty()) {
            if (!growing.empty() && growing.back() != '/')
                growing.push_back('/');
            growing += component;
            ::mkdir(growing.c_str(), 0777);
        }
        nStart = nEnd + 1;
    }
    return true;
}

bool CDirectoryManager::CreateFolderBelow(const std::filesystem::path& base, const std::filesystem::path& relative) const
{
    if (relative.is_absolute() || relative.has_root_directory())
        return false;
    for (const auto& part : relative)
        if (part == "..")
            return false;
    return ZipCreateFoldersBelow(base, relative, 0700);
}

namespace {
// Deletes the contents of an open folder, then returns. Works on descriptors so that nothing is
// followed through a link.
void DeleteContents(int dirFd)
{
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const int child = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                ::fchmod(child, 0700);
                DeleteContents(child);
            }
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
    ::closedir(dir);
}
} // namespace

bool CDirectoryManager::DeleteFolderTree(const std::filesystem::path& path) const
{
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0700);
    DeleteContents(fd);
    return ::rmdir(path.c_str()) == 0;
}
