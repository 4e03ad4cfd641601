"""Stand-in for the OpenFF Toolkit, for tests on machines where it cannot be installed.

It follows the toolkit's documented public API for the calls kuvo's converters make, and keeps the
behaviours those calls depend on:

- `Molecule.from_rdkit` reads a real RDKit molecule (sanitised and perceived with the MDL aromaticity
  model, integer bond orders from a kekulised copy, conformers in Angstrom, the name from "_Name");
- `Bond.atom1_index` / `atom2_index` are indices inside the bond's own molecule, not the topology;
- `Molecule.are_isomorphic` returns a tuple `(isomorphic, atom_map)`, so the value itself is always
  true; the graphs are compared with networkx on element, aromaticity, formal charge and bond order;
- `conformers` and `partial_charges` are None until set; the `partial_charges` setter checks shape
  and unit; `Topology.box_vectors` takes a length Quantity of shape (3,) or (3, 3);
- `Topology.from_molecules` stores copies, and `Topology.molecules` / `.bonds` are generators;
- `ForceField` accepts the names of force-field files it knows or OFFXML text, else OSError.

What it cannot do, it refuses instead of inventing a result: no charge model computes charges
(see openff.interchange).
"""
import copy

import networkx as nx
import numpy as np
from openff.units import Quantity, unit
from rdkit import Chem

__all__ = ["Atom", "Bond", "ForceField", "Molecule", "Topology", "UndefinedStereochemistryError"]


class UndefinedStereochemistryError(Exception):
    """A stereocenter without defined stereochemistry, and allow_undefined_stereo is False."""


class Atom:
    def __init__(self, atomic_number, formal_charge, is_aromatic, name="", molecule=None):
        self.atomic_number = atomic_number
        self._formal_charge = int(formal_charge)
        self.is_aromatic = is_aromatic
        self.name = name
        self.molecule = molecule

    @property
    def symbol(self):
        return Chem.GetPeriodicTable().GetElementSymbol(self.atomic_number)

    @property
    def formal_charge(self):
        return Quantity(self._formal_charge, unit.elementary_charge)

    @property
    def molecule_atom_index(self):
        return self.molecule.atoms.index(self)


class Bond:
    def __init__(self, atom1, atom2, bond_order, is_aromatic):
        self.atom1 = atom1
        self.atom2 = atom2
        # Stored as given: add_bond takes None as well; only the property setter insists on int.
        self._bond_order = bond_order
        self.is_aromatic = is_aromatic

    @property
    def molecule(self):
        return self.atom1.molecule

    @property
    def atom1_index(self):
        return self.molecule.atoms.index(self.atom1)

    @property
    def atom2_index(self):
        return self.molecule.atoms.index(self.atom2)

    @property
    def atoms(self):
        return (self.atom1, self.atom2)

    @property
    def bond_order(self):
        return self._bond_order

    @bond_order.setter
    def bond_order(self, value):
        if not isinstance(value, int):
            raise ValueError("Only integer bond orders may be passed to `Bond.bond_order` setter.")
        self._bond_order = value


class Molecule:
    def __init__(self):
        self.name = ""
        self._atoms = []
        self._bonds = []
        self._conformers = None
        self._partial_charges = None

    # --- building ---

    def add_atom(self, atomic_number, formal_charge, is_aromatic, name=""):
        self._atoms.append(Atom(atomic_number, formal_charge, is_aromatic, name, self))
        return len(self._atoms) - 1

    def add_bond(self, atom1, atom2, bond_order, is_aromatic):
        a1 = self._atoms[atom1] if isinstance(atom1, int) else atom1
        a2 = self._atoms[atom2] if isinstance(atom2, int) else atom2
        self._bonds.append(Bond(a1, a2, bond_order, is_aromatic))
        return len(self._bonds) - 1

    def add_conformer(self, coordinates):
        if not isinstance(coordinates, Quantity) or not coordinates.check("[length]"):
            raise ValueError("a conformer must be a Quantity with units of length")
        if coordinates.shape != (self.n_atoms, 3):
            raise ValueError(f"a conformer must have shape ({self.n_atoms}, 3), not {coordinates.shape}")
        if self._conformers is None:
            self._conformers = []
        self._conformers.append(coordinates)
        return len(self._conformers) - 1

    # --- reading ---

    @property
    def atoms(self):
        return self._atoms

    @property
    def bonds(self):
        return self._bonds

    @property
    def n_atoms(self):
        return len(self._atoms)

    @property
    def n_bonds(self):
        return len(self._bonds)

    @property
    def conformers(self):
        return self._conformers

    @property
    def n_conformers(self):
        return 0 if self._conformers is None else len(self._conformers)

    @property
    def partial_charges(self):
        return self._partial_charges

    @partial_charges.setter
    def partial_charges(self, charges):
        if charges is None:
            self._partial_charges = None
            return
        if not isinstance(charges, Quantity) or not charges.check("[charge]"):
            raise ValueError("partial charges must be a Quantity with units of charge")
        if np.shape(charges.m) != (self.n_atoms,):
            raise ValueError(f"partial charges must have shape ({self.n_atoms},), not {np.shape(charges.m)}")
        self._partial_charges = charges.to(unit.elementary_charge)

    def to_topology(self):
        return Topology.from_molecules([self])

    def to_networkx(self):
        graph = nx.Graph()
        for index, atom in enumerate(self._atoms):
            graph.add_node(index, atomic_number=atom.atomic_number, is_aromatic=atom.is_aromatic,
                           formal_charge=atom._formal_charge)
        for bond in self._bonds:
            graph.add_edge(bond.atom1_index, bond.atom2_index, bond_order=bond.bond_order,
                           is_aromatic=bond.is_aromatic)
        return graph

    @staticmethod
    def are_isomorphic(mol1, mol2, return_atom_map=False, aromatic_matching=True, formal_charge_matching=True,
                       bond_order_matching=True, atom_stereochemistry_matching=True,
                       bond_stereochemistry_matching=True, strip_pyrimidal_n_atom_stereo=True,
                       toolkit_registry=None):
        """(whether the two are isomorphic, the atom map of mol1 onto mol2 when asked and found)."""
        g1 = mol1 if isinstance(mol1, nx.Graph) else mol1.to_networkx()
        g2 = mol2 if isinstance(mol2, nx.Graph) else mol2.to_networkx()

        def node_match(a, b):
            return (a["atomic_number"] == b["atomic_number"]
                    and (not aromatic_matching or a["is_aromatic"] == b["is_aromatic"])
                    and (not formal_charge_matching or a["formal_charge"] == b["formal_charge"]))

        def edge_match(a, b):
            return ((not bond_order_matching or a["bond_order"] == b["bond_order"])
                    and (not aromatic_matching or a["is_aromatic"] == b["is_aromatic"]))

        matcher = nx.algorithms.isomorphism.GraphMatcher(g1, g2, node_match=node_match, edge_match=edge_match)
        if not matcher.is_isomorphic():
            return False, None
        return True, (dict(matcher.mapping) if return_atom_map else None)

    # --- RDKit ---

    @classmethod
    def from_rdkit(cls, rdmol, allow_undefined_stereo=False, hydrogens_are_explicit=False):
        rdmol = Chem.Mol(rdmol)
        if not hydrogens_are_explicit:
            rdmol = Chem.AddHs(rdmol, addCoords=True)
        Chem.SanitizeMol(rdmol, Chem.SANITIZE_ALL ^ Chem.SANITIZE_ADJUSTHS ^ Chem.SANITIZE_SETAROMATICITY)
        Chem.SetAromaticity(rdmol, Chem.AromaticityModel.AROMATICITY_MDL)
        Chem.AssignStereochemistry(rdmol, cleanIt=True, force=True, flagPossibleStereoCenters=True)
        if not allow_undefined_stereo:
            undefined = [i for i, label in Chem.FindMolChiralCenters(rdmol, includeUnassigned=True,
                                                                     useLegacyImplementation=False)
                         if label == "?"]
            if undefined:
                raise UndefinedStereochemistryError(f"Unable to make OFFMol from RDMol: undefined "
                                                    f"stereochemistry at atoms {undefined}")
        kekulized = Chem.Mol(rdmol)
        Chem.Kekulize(kekulized)

        mol = cls()
        mol.name = rdmol.GetProp("_Name") if rdmol.HasProp("_Name") else ""
        for atom in rdmol.GetAtoms():
            mol.add_atom(atom.GetAtomicNum(), atom.GetFormalCharge(), atom.GetIsAromatic())
        for bond, kekule_bond in zip(rdmol.GetBonds(), kekulized.GetBonds()):
            mol.add_bond(bond.GetBeginAtomIdx(), bond.GetEndAtomIdx(), int(kekule_bond.GetBondTypeAsDouble()),
                         bond.GetIsAromatic())
        for conformer in rdmol.GetConformers():
            mol.add_conformer(Quantity(np.array(conformer.GetPositions(), dtype=float), unit.angstrom))
        if rdmol.GetNumAtoms() and all(a.HasProp("PartialCharge") for a in rdmol.GetAtoms()):
            mol.partial_charges = Quantity(np.array([a.GetDoubleProp("PartialCharge") for a in rdmol.GetAtoms()]),
                                           unit.elementary_charge)
        return mol

    @classmethod
    def from_smiles(cls, smiles, hydrogens_are_explicit=False, allow_undefined_stereo=False):
        rdmol = Chem.MolFromSmiles(smiles)
        if rdmol is None:
            raise ValueError(f"Unable to parse the SMILES string {smiles!r}")
        return cls.from_rdkit(rdmol, allow_undefined_stereo=allow_undefined_stereo,
                              hydrogens_are_explicit=hydrogens_are_explicit)


class Topology:
    def __init__(self, other=None):
        self._molecules = []
        self._box_vectors = None
        if other is not None:
            for molecule in other.molecules:
                self.add_molecule(molecule)
            self.box_vectors = other.box_vectors

    @classmethod
    def from_molecules(cls, molecules):
        if isinstance(molecules, Molecule):
            molecules = [molecules]
        topology = cls()
        for molecule in molecules:
            topology.add_molecule(molecule)
        return topology

    def add_molecule(self, molecule):
        self._molecules.append(copy.deepcopy(molecule))
        return len(self._molecules) - 1

    @property
    def molecules(self):
        for molecule in self._molecules:
            yield molecule

    @property
    def n_molecules(self):
        return len(self._molecules)

    @property
    def n_atoms(self):
        return sum(m.n_atoms for m in self._molecules)

    @property
    def bonds(self):
        for molecule in self._molecules:
            yield from molecule.bonds

    @property
    def box_vectors(self):
        return self._box_vectors

    @box_vectors.setter
    def box_vectors(self, box_vectors):
        self._box_vectors = _box_from(box_vectors)

    def get_positions(self):
        """The first conformer of every molecule stacked, in nm; None when a molecule has none."""
        if any(not m.conformers for m in self._molecules):
            return None
        rows = [m.conformers[0].m_as(unit.nanometer).reshape(-1, 3) for m in self._molecules]
        return Quantity(np.concatenate(rows) if rows else np.zeros((0, 3)), unit.nanometer)


def _box_from(box):
    """A 3 x 3 length Quantity in nm from a box of shape (3,) or (3, 3), or None."""
    if box is None:
        return None
    if not isinstance(box, Quantity) or not box.check("[length]"):
        raise ValueError("box vectors must be a Quantity with units of length")
    values = np.asarray(box.m_as(unit.nanometer), dtype=float)
    if values.shape == (3,):
        values = np.diag(values)
    if values.shape != (3, 3):
        raise ValueError(f"box vectors must have shape (3,) or (3, 3), not {values.shape}")
    return Quantity(values, unit.nanometer)


_KNOWN_FORCE_FIELDS = {"openff-2.0.0.offxml", "openff-2.1.0.offxml", "openff_unconstrained-2.1.0.offxml"}


class ForceField:
    def __init__(self, *sources, aromaticity_model="OEAroModel_MDL", parameter_handler_classes=None,
                 parameter_io_handler_classes=None, disable_version_check=False, allow_cosmetic_attributes=False,
                 load_plugins=False):
        for source in sources:
            if not isinstance(source, str) or not (source in _KNOWN_FORCE_FIELDS or source.lstrip().startswith("<")):
                raise OSError(f"Source {source!r} could not be read. If this is a file, ensure that the path "
                              "is correct. If the file is present, ensure it is in a known SMIRNOFF encoding.")
        self._sources = sources
        self.aromaticity_model = aromaticity_model
