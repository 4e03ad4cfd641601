"""Runs the C++ smiles_probe on SMILES texts and reads back the templates it prints."""
import dataclasses
import pathlib
import subprocess

import numpy as np

MOLECULES = pathlib.Path(__file__).resolve().parent / "data" / "molecules.smi"


@dataclasses.dataclass
class Template:
    elements: list
    formal_charges: np.ndarray
    charges: np.ndarray
    positions: np.ndarray
    bonds: list  # (i, j, order)


def read_molecules(kinds=None, path=None):
    """(SMILES, name, kind) rows of the shared molecule set (or of another file of such lines),
    optionally of some kinds only."""
    rows = []
    for line in (path or MOLECULES).read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            smiles, name, kind = line.split()
            if kinds is None or kind in kinds:
                rows.append((smiles, name, kind))
    return rows


def _parse(lines):
    results, k = [], 0
    while k < len(lines):
        head = lines[k].split()
        if head[0] == "error":
            results.append(lines[k][len("error "):])
            k += 1
            continue
        n_atoms, n_bonds = int(head[1]), int(head[2])
        atoms = [line.split() for line in lines[k + 1:k + 1 + n_atoms]]
        bonds = [line.split() for line in lines[k + 1 + n_atoms:k + 1 + n_atoms + n_bonds]]
        results.append(Template(
            elements=[a[1] for a in atoms],
            formal_charges=np.array([float(a[2]) for a in atoms]),
            charges=np.array([float(a[3]) for a in atoms]),
            positions=np.array([[float(x) for x in a[4:7]] for a in atoms]).reshape(-1, 3),
            bonds=[(int(b[1]), int(b[2]), float(b[3])) for b in bonds]))
        k += 1 + n_atoms + n_bonds
    return results


def templates(build_dir, smiles, runs=1, seed=None, stage="full"):
    """For each SMILES text, a list of `runs` results: a Template or the error message. The stage
    "start" stops before the VSEPR geometry, "vsepr" after it."""
    args = [pathlib.Path(build_dir) / "tests/cpp/smiles_probe", "--runs", str(runs), "--stage", stage]
    args += ["--seed", str(seed)] if seed is not None else []
    out = subprocess.run(args, input="\n".join(smiles) + "\n", capture_output=True, text=True, check=True)
    flat = _parse(out.stdout.splitlines())
    assert len(flat) == runs * len(smiles)
    return [flat[k * runs:(k + 1) * runs] for k in range(len(smiles))]
