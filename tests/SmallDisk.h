// A small filesystem that the test fills up, for outputs that must survive a
// full disk: a tmpfs of its own, mounted in a fresh folder. Mounting needs
// root (CI runs as root); elsewhere available() is false and the test skips.
#pragma once

#if defined(__linux__)
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace krvtest {

class SmallDisk {
public:
    // `mode`: the permissions of the filesystem's top folder.
    explicit SmallDisk(std::size_t bytes = 256 * 1024, const char* mode = "0755") {
#if defined(__linux__)
        std::string pattern = (std::filesystem::temp_directory_path() / "krv-small-disk-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=" + mode;
        mounted = ::geteuid() == 0 && ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
#else
        (void)bytes;
        (void)mode;
#endif
    }
    ~SmallDisk() {
#if defined(__linux__)
        if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
#endif
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool available() const { return mounted; }
    const std::filesystem::path& path() const { return folder; }

    // Takes every free byte with one file of its own; true once the disk is full.
    bool fill() const {
#if defined(__linux__)
        const int fd = ::open((folder / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0) return false;
        const std::string chunk(4096, 'F');
        bool full = false;
        for (;;) {
            if (::write(fd, chunk.data(), chunk.size()) >= 0) continue;
            full = errno == ENOSPC;
            break;
        }
        // The last partial page too, byte by byte.
        while (full && ::write(fd, "F", 1) == 1) {
        }
        ::close(fd);
        return full;
#else
        return false;
#endif
    }

private:
    std::filesystem::path folder;
    bool mounted = false;
};

}  // namespace krvtest
