#!/usr/bin/env bash
# Regenerates the MSD fixtures of this folder with LAMMPS: a Lennard-Jones binary mixture (108 atoms)
# in an orthorhombic and in a tilted box, each run dumped as wrapped (x y z) and unwrapped (xu yu zu)
# coordinates of the same frames, with enough digits that the two agree to rounding.
# Run from anywhere; needs lmp.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

run() {  # name, region
  cat >"$1.in" <<LMP
units lj
atom_style atomic
lattice fcc 0.8442
region box $2
create_box 2 box
create_atoms 1 box
set type 1 type/fraction 2 0.3 12345
mass * 1.0
pair_style lj/cut 2.5
pair_coeff 1 1 1.0 1.0
pair_coeff 2 2 0.5 0.88
pair_coeff 1 2 1.5 0.8
velocity all create 2.5 87287 loop geom
fix 1 all nve
dump 1 all custom 40 msd_$1_wrapped.lammpstrj id type x y z
dump_modify 1 sort id format float %.12g
dump 2 all custom 40 msd_$1_unwrapped.lammpstrj id type xu yu zu
dump_modify 2 sort id format float %.12g
run 600
LMP
  lmp -in "$1.in" -log none -screen none
}
run ortho "block 0 3 0 3 0 3"
run tilted "prism 0 3 0 3 0 3 0.9 -0.6 0.4"
cp msd_*.lammpstrj "$out/"
echo "fixtures written to $out"
