"""Feeds an RDKit molecule to kuvo's UFF tool programs (tests/tools/uff_*.cpp)."""
import subprocess


def molecule_text(mol, atom_field):
    """The tools' input: "atoms N", one line per atom (atom_field(atom) x y z), "bonds M", "i j order"."""
    conf = mol.GetConformer()
    lines = [f"atoms {mol.GetNumAtoms()}"]
    for atom in mol.GetAtoms():
        p = conf.GetAtomPosition(atom.GetIdx())
        lines.append(f"{atom_field(atom)} {p.x!r} {p.y!r} {p.z!r}")
    lines.append(f"bonds {mol.GetNumBonds()}")
    for bond in mol.GetBonds():
        lines.append(f"{bond.GetBeginAtomIdx()} {bond.GetEndAtomIdx()} {bond.GetBondTypeAsDouble()}")
    return "\n".join(lines) + "\n"


def run_tool(program, mol, atom_field, *args):
    return subprocess.run([program, *map(str, args)], input=molecule_text(mol, atom_field), check=True,
                          capture_output=True, text=True).stdout
