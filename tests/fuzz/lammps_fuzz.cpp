// LAMMPS text dumps through the public loader.
#include "tests/fuzz/trajectory_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kuvo::fuzz::load_and_check_trajectory(bytes, size, ".lammpstrj");
    return 0;
}
