// The limit row of the splice in run.sh: the byte ranges of a source that the pieces' frames take,
// copied one after another into a new file by the kernel (copy_file_range, the file's blocks
// reserved first), as the splice copies them. No program writing that output from that source
// does less here.
//   copy_limit SOURCE OUT BEGIN END [BEGIN END ...]   (byte offsets, END exclusive)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 3) % 2 != 0) {
        std::fprintf(stderr, "usage: copy_limit SOURCE OUT BEGIN END [BEGIN END ...]\n");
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
    off_t to = 0;
    for (auto [from, end] : ranges) {
        while (from < end) {
            const ssize_t n = ::copy_file_range(in, &from, out, &to, static_cast<size_t>(end - from), 0);
            if (n <= 0) {
                std::fprintf(stderr, "copy_limit: %s\n", n < 0 ? std::strerror(errno) : "source ended early");
                return 1;
            }
        }
    }
    return ::close(out) == 0 ? 0 : 1;
}
