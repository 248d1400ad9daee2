// The limit rows of the splice in run.sh: the byte ranges of a source that the pieces' frames take,
// copied one after another into a new file whose blocks are reserved first, as the splice writes
// it: by the kernel (copy_file_range), or with --buffer read into a 1 MB buffer and written from
// it, as the splice does. No program writing that output from that source does less here than
// the faster of the two.
//   copy_limit [--buffer] SOURCE OUT BEGIN END [BEGIN END ...]   (byte offsets, END exclusive)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool CopyInKernel(int in, off_t from, off_t end, int out, off_t& to) {
    while (from < end) {
        const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<size_t>(end - from), 0);
        if (n <= 0) {
            std::fprintf(stderr, "copy_limit: %s\n", n < 0 ? std::strerror(errno) : "source ended early");
            return false;
        }
    }
    return true;
}

bool CopyThroughBuffer(int in, off_t from, off_t end, int out, off_t& to,
                       std::vector<unsigned char>& buffer) {
    while (from < end) {
        const size_t want =
            static_cast<size_t>(std::min<off_t>(end - from, static_cast<off_t>(buffer.size())));
        const ssize_t got = ::pread(in, buffer.data(), want, from);
        if (got <= 0 || ::pwrite(out, buffer.data(), static_cast<size_t>(got), to) != got) {
            std::fprintf(stderr, "copy_limit: %s\n", got == 0 ? "source ended early" : std::strerror(errno));
            return false;
        }
        from += got;
        to += got;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool throughBuffer = argc > 1 && std::strcmp(argv[1], "--buffer") == 0;
    if (throughBuffer) {
        --argc;
        ++argv;
    }
    if (argc < 5 || (argc - 3) % 2 != 0) {
        std::fprintf(stderr, "usage: copy_limit [--buffer] SOURCE OUT BEGIN END [BEGIN END ...]\n");
        return 2;
    }
    std::vector<std::pair<off_t, off_t>> ranges;
    off_t total = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
        const off_t begin = std::strtoll(argv[i], nullptr, 10);
        const off_t end = std::strtoll(argv[i + 1], nullptr, 10);
        if (begin < 0 || end < begin) {
            std::fprintf(stderr, "copy_limit: bad range %s-%s\n", argv[i], argv[i + 1]);
            return 2;
        }
        ranges.emplace_back(begin, end);
        total += end - begin;
    }
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "copy_limit: %s\n", std::strerror(errno));
        return 1;
    }
    ::fallocate(out, FALLOC_FL_KEEP_SIZE, 0, total);
    std::vector<unsigned char> buffer(throughBuffer ? std::size_t{1} << 20 : 0);
    off_t to = 0;
    for (auto [from, end] : ranges) {
        if (!(throughBuffer ? CopyThroughBuffer(in, from, end, out, to, buffer)
                            : CopyInKernel(in, from, end, out, to))) {
            return 1;
        }
    }
    return ::close(out) == 0 ? 0 : 1;
}
