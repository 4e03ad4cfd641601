#include "platform/line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/io.h"

namespace kuvo {
namespace {

constexpr std::size_t kBufferBytes = 1 << 16;

}  // namespace

Result<LineReader> LineReader::open(const std::string& path, std::size_t max_line_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error(errno);
    return LineReader(fd, max_line_bytes);
}

LineReader::LineReader(int fd, std::size_t max_line_bytes)
    : fd_(fd), max_line_bytes_(max_line_bytes), buffer_(kBufferBytes) {}

Error LineReader::too_long() const {
    return Error(ErrorKind::Io, "line " + std::to_string(line_number_ + 1) + " is longer than " +
                                    std::to_string(max_line_bytes_) + " bytes");
}

LineReader::LineReader(LineReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      max_line_bytes_(other.max_line_bytes_),
      buffer_(std::move(other.buffer_)),
      begin_(other.begin_),
      end_(other.end_),
      ascii_end_(other.ascii_end_),
      at_eof_(other.at_eof_),
      last_line_unended_(other.last_line_unended_),
      bytes_read_(other.bytes_read_),
      line_number_(other.line_number_) {}

LineReader& LineReader::operator=(LineReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        max_line_bytes_ = other.max_line_bytes_;
        buffer_ = std::move(other.buffer_);
        begin_ = other.begin_;
        end_ = other.end_;
        ascii_end_ = other.ascii_end_;
        at_eof_ = other.at_eof_;
        last_line_unended_ = other.last_line_unended_;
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
        ascii_end_ = ascii_end_ > begin_ ? ascii_end_ - begin_ : 0;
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
            if (raw_length > max_line_bytes_) return too_long();
            std::size_t length = raw_length;
            if (lf != nullptr) {
                --length;
                if (length > 0 && start[length - 1] == '\r') --length;
            }
            const Line line{std::string_view(start, length), raw_length};
            if (begin_ + length > ascii_end_) {
                ascii_end_ = std::max(ascii_end_, begin_);
                ascii_end_ += ascii_prefix_length(std::string_view(buffer_.data() + ascii_end_, end_ - ascii_end_));
            }
            const bool checked = begin_ + length <= ascii_end_;
            begin_ += raw_length;
            bytes_read_ += raw_length;
            ++line_number_;
            last_line_unended_ = lf == nullptr;
            if (!checked && !is_valid_utf8(line.text))
                return Error(ErrorKind::Io, "stream did not contain valid UTF-8");
            return std::optional<Line>(line);
        }
        if (at_eof_) return std::optional<Line>();
        const std::size_t pending = end_ - begin_;
        if (pending > max_line_bytes_) return too_long();
        auto more = refill();
        if (!more) return more.error();
        at_eof_ = !*more;
        scanned = pending;  // the bytes before were searched already
    }
}

}  // namespace kuvo
