#include "cli/output_file.h"

#include <unistd.h>

#include <cerrno>

namespace furlox {

OutputFile::OutputFile(int fd) : fd_(fd) {
    setp(buffer_, buffer_ + sizeof buffer_);
}

OutputFile::~OutputFile() {
    Drain();
}

OutputFile::int_type OutputFile::overflow(int_type ch) {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int OutputFile::sync() {
    return Drain() ? 0 : -1;
}

bool OutputFile::Drain() {
    const char* p = pbase();
    while (error_ == 0 && p < pptr()) {
        const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(pptr() - p));
        if (n > 0) {
            p += n;
        } else if (n == 0) {
            error_ = EIO;  // a write that takes nothing would loop for ever
        } else if (errno != EINTR) {
            error_ = errno;
        }
    }
    // What could not be written is dropped: the run ends with the error.
    setp(buffer_, buffer_ + sizeof buffer_);
    return error_ == 0;
}

}  // namespace furlox
