#include "platform/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/io.h"

namespace kuvo {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

// Bytes before the first NUL byte or byte of 0x80 or above.
std::size_t plain_prefix_length(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighBits = 0x8080808080808080u;
    std::size_t k = 0;
    for (std::uint64_t word = 0; k + 8 <= text.size(); k += 8) {
        std::memcpy(&word, text.data() + k, 8);
        // A byte of 0x80 or above has its high bit set, and so has a NUL byte less one. Less one
        // borrows from the next byte only below a NUL byte, which has stopped the scan already.
        if ((word | (word - kOnes)) & kHighBits) break;
    }
    while (k < text.size() && static_cast<unsigned char>(text[k] - 1) < 0x7F) ++k;
    return k;
}

bool is_nul_tail_byte(char c) { return c == '\0' || c == '\n' || c == '\r'; }

}  // namespace

Result<LineReader> LineReader::open(const std::string& path, std::size_t max_line_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    struct stat status {};
    const bool regular_file = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    return LineReader(fd, max_line_bytes, regular_file);
}

LineReader::LineReader(int fd, std::size_t max_line_bytes, bool regular_file)
    : fd_(fd), max_line_bytes_(max_line_bytes), regular_file_(regular_file), buffer_(kBufferBytes) {}

Error LineReader::too_long() const {
    return Error(ErrorKind::Io, "line " + std::to_string(line_number_ + 1) + " is longer than " +
                                    std::to_string(max_line_bytes_) + " bytes");
}

LineReader::LineReader(LineReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      max_line_bytes_(other.max_line_bytes_),
      regular_file_(other.regular_file_),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      plain_end_(other.plain_end_),
      at_eof_(other.at_eof_),
      last_line_unended_(other.last_line_unended_),
      ended_at_nul_tail_(other.ended_at_nul_tail_),
      stopped_(std::move(other.stopped_)),
      bytes_read_(other.bytes_read_),
      line_number_(other.line_number_) {}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        max_line_bytes_ = other.max_line_bytes_;
        regular_file_ = other.regular_file_;
        buffer_ = std::move(other.buffer_);
        begin_ = other.begin_;
        end_ = other.end_;
        plain_end_ = other.plain_end_;
        at_eof_ = other.at_eof_;
        last_line_unended_ = other.last_line_unended_;
        ended_at_nul_tail_ = other.ended_at_nul_tail_;
        stopped_ = std::move(other.stopped_);
        bytes_read_ = other.bytes_read_;
        line_number_ = other.line_number_;
    }
    return *this;
}

LineReader::~LineReader() {
    if (fd_ >= 0) ::close(fd_);
}

Result<bool> LineReader::refill() {
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        plain_end_ = plain_end_ > begin_ ? plain_end_ - begin_ : 0;
        begin_ = 0;
    }
    // A line longer than the buffer grows it; nothing else does.
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        end_ += static_cast<std::size_t>(n);
        return n > 0;
    }
}

Result<std::optional<Line>> LineReader::next() {
    std::size_t scanned = begin_;
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const auto* lf = static_cast<const char*>(std::memchr(buffer_.data() + scanned, '\n', end_ - scanned));
        if (lf != nullptr || (at_eof_ && begin_ < end_)) {
            // The LineSplitter rule: a carriage return directly before the line feed belongs to the
            // line end; a last line without a line feed keeps everything.
            const std::size_t raw_length = lf != nullptr ? static_cast<std::size_t>(lf + 1 - start) : end_ - begin_;
            if (raw_length > max_line_bytes_) return too_long_unless_nul_tail(raw_length);
            std::size_t length = raw_length;
            if (lf != nullptr) {
                --length;
                if (length > 0 && start[length - 1] == '\r') --length;
            }
            const Line line{std::string_view(start, length), raw_length};
            if (begin_ + length > plain_end_) {
                plain_end_ = std::max(plain_end_, begin_);
                plain_end_ += plain_prefix_length(std::string_view(buffer_.data() + plain_end_, end_ - plain_end_));
            }
            const bool checked = begin_ + length <= plain_end_;
            if (!checked) {
                if (const void* nul = std::memchr(start, '\0', length))
                    return nul_run(static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data()));
            }
            begin_ += raw_length;
            bytes_read_ += raw_length;
            ++line_number_;
            last_line_unended_ = lf == nullptr;
            if (!checked && !is_valid_utf8(line.text))
                return Error(ErrorKind::Io, "stream did not contain valid UTF-8");
            return std::optional<Line>(line);
        }
        if (at_eof_) {
            if (stopped_) return *stopped_;
            return std::optional<Line>();
        }
        const std::size_t pending = end_ - begin_;
        if (pending > max_line_bytes_) return too_long_unless_nul_tail(pending);
        auto more = refill();
        if (!more) return more.error();
        at_eof_ = !*more;
        scanned = pending;  // the bytes before were searched already
    }
}

// The first `line_bytes` bytes of the unread ones make a line too long, unless a NUL tail begins
// in them.
Result<std::optional<Line>> LineReader::too_long_unless_nul_tail(std::size_t line_bytes) {
    if (const void* nul = std::memchr(buffer_.data() + begin_, '\0', line_bytes))
        return nul_run(static_cast<std::size_t>(static_cast<const char*>(nul) - buffer_.data()));
    return too_long();
}

// The NUL byte at `at`, in the line that begins at begin_, begins a tail or damage. Neither keeps
// a byte from there on, so the rest of the file streams through the buffer without growing it.
Result<std::optional<Line>> LineReader::nul_run(std::size_t at) {
    std::uint64_t run_bytes = 0;
    for (;;) {
        if (!std::all_of(buffer_.data() + at, buffer_.data() + end_, is_nul_tail_byte))
            return stop(Error(ErrorKind::Io, "NUL bytes with more text after them"));
        if (at_eof_) break;
        run_bytes += end_ - at;
        if (!regular_file_ && run_bytes > max_line_bytes_) return stop(too_long());
        begin_ = end_ = plain_end_ = at = 0;
        auto more = refill();
        if (!more) return stop(more.error());
        at_eof_ = !*more;
    }
    ended_at_nul_tail_ = true;
    begin_ = end_ = plain_end_ = 0;
    return std::optional<Line>();
}

Error LineReader::stop(Error error) {
    begin_ = end_ = plain_end_ = 0;
    at_eof_ = true;
    stopped_ = error;
    return error;
}

}  // namespace kuvo
