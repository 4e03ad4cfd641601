#!/usr/bin/env bash
# Regenerates the trajectory fixtures of this folder with the real programs:
#   gro_water.gro        one frame, `gmx solvate` of GROMACS's SPC water box (three-number box line)
#   gro_water_traj.gro   four frames of that box written by `gmx trjconv` (translated and rotated
#                        copies made by `gmx editconf`, wrapped with -pbc atom)
#   gro_dodecahedron.gro two frames of a rhombic dodecahedron water box (nine-number box line)
#   lj_*.lammpstrj       a Lennard-Jones binary mixture run by LAMMPS on two MPI processes:
#                        unsorted (id order differs per frame), sorted, unwrapped (xu yu zu),
#                        scaled (dump style atom: xs ys zs), and a tilted box written as x y z with an
#                        element column and as scaled coordinates.
# `gmx mdrun` refuses to start on virtual CPUs that hide the rdtscp flag, so the GRO frames come from
# GROMACS's structure tools rather than from a run. Run from anywhere; needs gmx, lmp and mpirun.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export GMX_MAXBACKUP=-1

gmx_quiet() { gmx -quiet "$@" >/dev/null 2>&1 || { echo "gmx $1 failed" >&2; exit 1; }; }

# --- GROMACS ---------------------------------------------------------------------------------
gmx_quiet solvate -cs spc216.gro -box 1.0 1.0 1.0 -o water.gro
cp water.gro "$out/gro_water.gro"
gmx_quiet editconf -f water.gro -translate 0.31 0.12 0.57 -o shifted.gro
gmx_quiet editconf -f water.gro -rotate 10 20 30 -o rotated.gro
gmx_quiet editconf -f water.gro -translate -0.4 0.9 0.05 -o shifted2.gro
cat water.gro shifted.gro rotated.gro shifted2.gro >frames.gro
echo 0 | gmx_quiet trjconv -f frames.gro -s water.gro -pbc atom -o "$out/gro_water_traj.gro"

# A one-molecule file sized into a dodecahedron, then filled with water by solvate.
head -n 2 water.gro | sed '2s/.*/    3/' >one.gro
sed -n '3,5p' water.gro >>one.gro
tail -n 1 water.gro >>one.gro
gmx_quiet editconf -f one.gro -bt dodecahedron -box 1.2 -o dodecahedron.gro
gmx_quiet solvate -cp dodecahedron.gro -cs spc216.gro -o dodec_water.gro
gmx_quiet editconf -f dodec_water.gro -translate 0.2 -0.1 0.3 -o dodec_shifted.gro
cat dodec_water.gro dodec_shifted.gro >dodec_frames.gro
echo 0 | gmx_quiet trjconv -f dodec_frames.gro -s dodec_water.gro -pbc atom -o "$out/gro_dodecahedron.gro"

# --- LAMMPS ----------------------------------------------------------------------------------
cat >common.in <<'LMP'
mass * 1.0
pair_style lj/cut 2.5
pair_coeff 1 1 1.0 1.0
pair_coeff 2 2 0.5 0.88
pair_coeff 1 2 1.5 0.8
velocity all create 2.0 87287 loop geom
fix 1 all nve
LMP

cat >orthogonal.in <<'LMP'
units lj
atom_style atomic
lattice fcc 0.8442
region box block 0 3 0 3 0 2
create_box 2 box
create_atoms 1 box
set type 1 type/fraction 2 0.3 12345
include common.in
dump 1 all custom 50 lj_unsorted.lammpstrj id type x y z
dump 2 all custom 50 lj_sorted.lammpstrj id type x y z
dump_modify 2 sort id
dump 3 all custom 50 lj_unwrapped.lammpstrj id type xu yu zu
dump 4 all atom 50 lj_scaled.lammpstrj
run 150
LMP

cat >tilted.in <<'LMP'
units lj
atom_style atomic
lattice fcc 0.8442
region box prism 0 3 0 3 0 2 0.9 -0.6 0.4
create_box 2 box
create_atoms 1 box
set type 1 type/fraction 2 0.3 12345
include common.in
minimize 1e-4 1e-6 100 1000
reset_timestep 0
dump 1 all custom 50 lj_tilted.lammpstrj id type element x y z
dump_modify 1 element Ar Ne
dump 2 all atom 50 lj_tilted_scaled.lammpstrj
run 150
LMP

for input in orthogonal.in tilted.in; do
  mpirun --allow-run-as-root --oversubscribe -np 2 lmp -in "$input" -log none -screen none
done
cp lj_*.lammpstrj "$out/"
echo "fixtures written to $out"
