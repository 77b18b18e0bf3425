#include "ostrel_schematic/io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "ostrel_support/fs.hpp"

namespace ostrel_schematic {

namespace {

SchematicError os_error(int err) {
    return SchematicError(ostrel::fs::os_error_text(err));
}

}  // namespace

ostrel::Expected<std::string, SchematicError> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ostrel::unexpected(os_error(errno));
    std::string out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return ostrel::unexpected(os_error(EISDIR));
    }
    if (st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return ostrel::unexpected(os_error(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

ostrel::Expected<void, SchematicError> save_file(const std::string& path, std::string_view bytes) {
    auto r = ostrel::fs::write_file_atomic(path, bytes);
    if (!r) return ostrel::unexpected(os_error(r.error().code()));
    return {};
}

}  // namespace ostrel_schematic
