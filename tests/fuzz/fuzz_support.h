// What the fuzz programs share: a check that stops the run, so that libFuzzer keeps the input that
// broke an oracle, and a scratch file for readers that take a path.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace kuvo::fuzz {

inline void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz oracle failed: %s\n", what);
    std::abort();
}

// Equal values, or both NaN: a NaN read back is the same NaN written.
inline bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// `data` written to a file of this process whose name ends in `suffix`; the file is rewritten for
// every input and removed at exit. Parallel fuzz jobs are separate processes, so they never share it.
inline const std::string& scratch_file(std::string_view data, const char* suffix) {
    struct Scratch {
        std::string path;
        ~Scratch() { std::remove(path.c_str()); }
    };
    static const Scratch scratch{[&] {
        const char* folder = std::getenv("TMPDIR");
        return std::string(folder && *folder ? folder : "/tmp") + "/kuvo_fuzz_" + std::to_string(getpid()) + suffix;
    }()};
    std::FILE* file = std::fopen(scratch.path.c_str(), "wb");
    check(file != nullptr, "cannot open the scratch file");
    check(std::fwrite(data.data(), 1, data.size(), file) == data.size(), "cannot write the scratch file");
    std::fclose(file);
    return scratch.path;
}

}  // namespace kuvo::fuzz
