"""Runs the C++ template_probe on an RDKit molecule and reads back one row per atom."""
import subprocess

import numpy as np


def probe(build_dir, mode, mol, positions=None):
    if positions is None:
        positions = np.zeros((mol.GetNumAtoms(), 3))
    lines = [
        f"atom {a.GetSymbol()} {a.GetFormalCharge()} " + " ".join(repr(float(x)) for x in positions[a.GetIdx()])
        for a in mol.GetAtoms()
    ]
    lines += [f"bond {b.GetBeginAtomIdx()} {b.GetEndAtomIdx()} {b.GetBondTypeAsDouble()}" for b in mol.GetBonds()]
    out = subprocess.run([build_dir / "tests/cpp/template_probe", mode], input="\n".join(lines) + "\n",
                         capture_output=True, text=True, check=True)
    return np.array([[float(x) for x in line.split()] for line in out.stdout.splitlines()])
