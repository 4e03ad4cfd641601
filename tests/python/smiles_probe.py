"""SMILES templates from kuvo_probe's seeded pipeline, stopped after a chosen stage, and the shared molecule
set."""
import dataclasses
import pathlib

import numpy as np

import probe_module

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


def _template(result):
    if isinstance(result, str):
        return result
    elements, formal_charges, charges, positions, bonds = result
    return Template(elements=elements, formal_charges=np.array(formal_charges), charges=np.array(charges),
                    positions=np.array(positions, dtype=float).reshape(-1, 3), bonds=bonds)


def templates(build_dir, smiles, runs=1, seed=None, stage="full"):
    """For each SMILES text, a list of `runs` results: a Template or the error message. The stage
    "start" stops before the VSEPR geometry, "vsepr" after it; a seed fixes the draws of the whole call."""
    rows = probe_module.load(build_dir).smiles_templates(list(smiles), runs, seed, stage)
    return [[_template(result) for result in row] for row in rows]
