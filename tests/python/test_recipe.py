"""kuvo's recipe loading against ruamel.yaml, an independent YAML 1.2 loader.

ruamel.yaml (its pure-Python parser, so no libyaml is involved) composes each text into nodes and
resolves and constructs the scalars; a small reader below applies the recipe's record rules to
those nodes. kuvo must accept exactly the texts that this oracle accepts and load the same values,
floats bit for bit.
"""
import json
import math
import struct

import pytest
import ruamel.yaml
from ruamel.yaml.nodes import MappingNode, ScalarNode, SequenceNode

CORE = "tag:yaml.org,2002:"
NULLS = {"", "~", "null", "Null", "NULL"}
ROLES = ("polymer", "molecule", "ion")
TACTICITIES = ("isotactic", "syndiotactic", "atactic")


class Rejected(Exception):
    pass


class Oracle:
    def __init__(self):
        self.yaml = ruamel.yaml.YAML(typ="safe", pure=True)

    def load(self, text):
        """The recipe as the dump tool prints it, or Rejected."""
        try:
            root = self.yaml.compose(text)
        except ruamel.yaml.YAMLError as e:
            raise Rejected(str(e)) from e
        return self.recipe(root)

    # Scalars: ruamel's resolver types plain scalars, its constructor gives their values.
    def scalar(self, node):
        if not isinstance(node, ScalarNode):
            return "collection", None
        if not node.tag.startswith(CORE) or node.tag[len(CORE):] not in ("null", "bool", "int", "float", "str"):
            return "other", None
        try:
            return node.tag[len(CORE):], self.yaml.constructor.construct_object(node, deep=True)
        except (ruamel.yaml.YAMLError, ValueError) as e:
            raise Rejected(str(e)) from e

    def is_null(self, node):
        return self.scalar(node)[0] == "null"

    @staticmethod
    def is_empty(node):
        return isinstance(node, ScalarNode) and node.tag == CORE + "null" and node.value == "" and node.style is None

    def optional(self, node, read):
        return None if self.is_null(node) else read(node)

    def f64(self, node):
        kind, value = self.scalar(node)
        if kind == "int":
            try:
                return bits(float(value))
            except OverflowError as e:
                raise Rejected("integer beyond the float range") from e
        if kind == "float":
            return bits(value)
        raise Rejected(f"not a number: {node}")

    def usize(self, node):
        kind, value = self.scalar(node)
        if kind != "int" or not 0 <= value < 2**64:
            raise Rejected(f"not a machine-size unsigned integer: {node}")
        return value

    def text(self, node):
        kind, _ = self.scalar(node)
        if kind in ("collection", "other", "null"):
            raise Rejected(f"not a text: {node}")
        return node.value

    def word(self, node, words):
        kind, _ = self.scalar(node)
        if kind == "other" and node.tag.startswith("!"):
            if not (node.value == "" or (node.style is None and node.value in NULLS)):
                raise Rejected("content after an enumeration tag")
            word = node.tag[1:]
        elif kind in ("collection", "other", "null"):
            raise Rejected(f"not a variant: {node}")
        else:
            word = node.value
        if word not in words:
            raise Rejected(f"unknown variant {word}")
        return word

    def record(self, node, fields, required):
        """The values of the known fields of a mapping (or of an empty value)."""
        if self.is_empty(node):
            entries = []
        elif isinstance(node, MappingNode) and node.tag == CORE + "map":
            entries = node.value
        else:
            raise Rejected(f"not a record: {node}")
        values, keys = {}, set()
        for key, value in entries:
            if self.scalar(key)[0] in ("collection", "other"):
                raise Rejected("not a field identifier")
            if key.value in keys:
                raise Rejected(f"duplicate field {key.value}")
            keys.add(key.value)
            if key.value in fields:
                values[key.value] = fields[key.value](value)
        for name in required:
            if name not in values:
                raise Rejected(f"missing field {name}")
        return {name: values.get(name) for name in fields}

    def cell_shape(self, node):
        if not isinstance(node, SequenceNode) or node.tag != CORE + "seq" or len(node.value) != 3:
            raise Rejected("not three numbers")
        return [self.f64(item) for item in node.value]

    def polymer(self, node):
        fields = {"degree": self.usize, "n_chains": self.usize}
        for name in ("head_index", "tail_index", "head_leaving_index", "tail_leaving_index"):
            fields[name] = lambda n: self.optional(n, self.usize)
        fields["tacticity"] = lambda n: self.optional(n, lambda m: self.word(m, TACTICITIES))
        return self.record(node, fields, ("degree", "n_chains"))

    def component(self, node):
        source = {name: (lambda n: self.optional(n, self.text)) for name in ("smiles", "file", "format")}
        fields = {
            "name": self.text,
            "role": lambda n: self.word(n, ROLES),
            "input": lambda n: self.record(n, source, ()),
            "count": lambda n: self.optional(n, self.usize),
            "polymer_params": lambda n: self.optional(n, self.polymer),
        }
        return self.record(node, fields, ("name", "role", "input"))

    def components(self, node):
        if self.is_empty(node):
            return []
        if not isinstance(node, SequenceNode) or node.tag != CORE + "seq":
            raise Rejected("components are not a sequence")
        return [self.component(item) for item in node.value]

    def recipe(self, root):
        if root is None:  # no document: an empty value
            root = ScalarNode(CORE + "null", "")
        system = {
            "density": self.f64,
            "cell_shape": lambda n: self.optional(n, self.cell_shape),
            "temperature": lambda n: self.optional(n, self.f64),
        }
        fields = {"system": lambda n: self.record(n, system, ("density",)), "components": self.components}
        return self.record(root, fields, ("system", "components"))


def bits(value):
    # ruamel.yaml makes its NaN as -inf / inf, which sets the sign bit; YAML's .nan has no sign,
    # and kuvo gives the positive quiet NaN that float("nan") also is.
    if math.isnan(value):
        value = float("nan")
    return struct.pack(">d", value).hex()


SYSTEM = "system: {density: 1}\n"
COMPONENT = SYSTEM + "components:\n  - {name: a, role: molecule, input: , "

CORPUS = {
    "minimal": SYSTEM + "components: []\n",
    "full": """
system:
  density: 0.85
  cell_shape: [40, 40.5, 4.1e1]
  temperature: 300
components:
  - name: PE
    role: polymer
    input: {smiles: "*CC*", file: pe.mol2, format: mol2}
    polymer_params:
      degree: 20
      n_chains: 4
      head_index: 0
      tail_index: 3
      head_leaving_index: 1
      tail_leaving_index: 7
      tacticity: syndiotactic
  - name: water
    role: molecule
    input:
      smiles: O
    count: 500
""",
    "components_empty_value": SYSTEM + "components:\n",
    "empty_file": "",
    "only_a_comment": "# nothing here\n",
    "empty_document": "---\n",
    "two_documents": SYSTEM + "components: []\n---\n" + SYSTEM + "components: []\n",
    "duplicate_field": "system: {density: 1, density: 2}\ncomponents: []\n",
    "duplicate_unknown_key": SYSTEM + "components: []\nnote: a\nnote: b\n",
    "duplicate_quoted_key": SYSTEM + "'system': {density: 2}\ncomponents: []\n",
    "unknown_nested_keys": """
description: {authors: [a, b], notes: {deep: [1, {x: y}]}}
system: {density: 1, pressure: [1, bar]}
components:
  - name: a
    role: ion
    author: {name: x, when: 2020-01-01}
    input: {smiles: "[Na+]", source: {db: pubchem}}
    polymer_params: {degree: 1, n_chains: 1, extra: [!weird 1]}
""",
    "missing_role_and_input": SYSTEM + "components:\n  - name: a\n",
    "missing_name": SYSTEM + "components: [{role: ion, input: }]\n",
    "missing_n_chains": COMPONENT + "polymer_params: {degree: 3}}\n",
    "missing_system": "components: []\n",
    "system_empty_value": "system:\ncomponents: []\n",
    "system_null": "system: ~\ncomponents: []\n",
    "density_exponent": "system: {density: 1e3}\ncomponents: []\n",
    "density_inf": "system: {density: .inf}\ncomponents: []\n",
    "density_minus_inf": "system: {density: -.Inf}\ncomponents: []\n",
    "density_nan": "system: {density: .nan}\ncomponents: []\n",
    "density_hex": "system: {density: 0x10}\ncomponents: []\n",
    "density_octal": "system: {density: 0o17}\ncomponents: []\n",
    "density_yes": "system: {density: yes}\ncomponents: []\n",
    "density_quoted": "system: {density: '1.5'}\ncomponents: []\n",
    "density_tilde": "system: {density: ~}\ncomponents: []\n",
    "density_empty": "system: {density: }\ncomponents: []\n",
    "density_folded": "system:\n  density: >-\n    1.25\ncomponents: []\n",
    "density_float_tag": "system: {density: !!float 1}\ncomponents: []\n",
    "density_str_tag": "system: {density: !!str 1}\ncomponents: []\n",
    "density_local_tag": "system: {density: !gcc 1}\ncomponents: []\n",
    "signed_zeros": "system: {density: -0, temperature: -0.0}\ncomponents: []\n",
    "density_rounding": "system: {density: 9007199254740993, temperature: 0.1}\ncomponents: []\n",
    "density_range_ends": "system: {density: 4.9e-324, temperature: 1.7976931348623157e308, "
    "cell_shape: [2.2250738585072014e-308, 1e-400, 1e309]}\ncomponents: []\n",
    "density_huge_integer": "system: {density: 1" + "0" * 400 + "}\ncomponents: []\n",
    "count_hex_octal": SYSTEM + "components:\n  - {name: a, role: ion, input: , count: 0x10}\n"
    "  - {name: b, role: ion, input: , count: 0o17}\n",
    "count_quoted": COMPONENT + "count: '3'}\n",
    "count_negative": COMPONENT + "count: -1}\n",
    "count_minus_zero": COMPONENT + "count: -0}\n",
    "count_float": COMPONENT + "count: 1.0}\n",
    "count_max": COMPONENT + "count: 18446744073709551615}\n",
    "count_too_large": COMPONENT + "count: 18446744073709551616}\n",
    "count_tilde": COMPONENT + "count: ~}\n",
    "role_capitalised": SYSTEM + "components: [{name: a, role: Polymer, input: }]\n",
    "role_tags": SYSTEM + "components:\n  - {name: a, role: !polymer , input: }\n"
    "  - {name: b, role: !ion ~, input: }\n  - {name: c, role: \"molecule\", input: }\n",
    "role_tag_with_content": SYSTEM + "components: [{name: a, role: !ion sodium, input: }]\n",
    "role_yes": SYSTEM + "components: [{name: a, role: yes, input: }]\n",
    "tacticity_forms": SYSTEM + "components:\n"
    "  - {name: a, role: polymer, input: , polymer_params: {degree: 2, n_chains: 1, tacticity: !atactic }}\n"
    "  - {name: b, role: polymer, input: , polymer_params: {degree: 2, n_chains: 1, tacticity: }}\n"
    "  - {name: c, role: polymer, input: , polymer_params: }\n",
    "tacticity_unknown": COMPONENT + "polymer_params: {degree: 2, n_chains: 1, tacticity: Random}}\n",
    "cell_shape_two": "system: {density: 1, cell_shape: [1, 2]}\ncomponents: []\n",
    "cell_shape_four": "system: {density: 1, cell_shape: [1, 2, 3, 4]}\ncomponents: []\n",
    "cell_shape_mixed": "system: {density: 1, cell_shape: [1e1, 0x10, .5]}\ncomponents: []\n",
    "cell_shape_empty_value": "system: {density: 1, cell_shape: }\ncomponents: []\n",
    "input_null": SYSTEM + "components: [{name: a, role: ion, input: ~}]\n",
    "texts_keep_their_source": SYSTEM + """components:
  - {name: 123, role: ion, input: {file: 1e3, format: true}}
  - {name: '', role: ion, input: {smiles: "a\\tb\\u00e9"}}
  - name: 水
    role: ion
    input:
      smiles: |-
        C
        CO
""",
    "name_null": SYSTEM + "components: [{name: null, role: ion, input: }]\n",
    "temperature_and_format": "system: {density: 1, temperature: 300}\n"
    "components: [{name: a, role: ion, input: {format: mol2}}]\n",
    "aliases": SYSTEM + "components:\n  - &pe {name: PE, role: polymer, input: {smiles: '*CC*'}, "
    "polymer_params: &chain {degree: 5, n_chains: 2}}\n  - *pe\n"
    "  - {name: PP, role: polymer, input: , polymer_params: *chain}\n",
    "unknown_anchor": SYSTEM + "components: *nothing\n",
    "root_sequence": "- system\n- components\n",
    "root_scalar": "recipe\n",
    "syntax_error": "system: {density: 1\ncomponents: []\n",
    "sequence_key": SYSTEM + "components: []\n? [a, b]\n: c\n",
    "integer_key": SYSTEM + "components: []\n1: x\n",
    "crlf_and_bom": "\ufeffsystem:\r\n  density: 2\r\ncomponents:\r\n  - name: a\r\n    role: ion\r\n    input:\r\n",
    "block_style_everything": """\
%YAML 1.2
---
system:
  density: 1.25
components:
- name: "quoted name"
  role: 'polymer'
  input:
    smiles: >
      C
      C
  polymer_params:
    degree: +3
    n_chains: 007
...
""",
}

# Where ruamel.yaml's resolver goes beyond the YAML 1.2 core schema, kuvo keeps to the schema.
# Each entry: text, the tag ruamel gives the plain scalar under test, and what kuvo does.
BEYOND_CORE_SCHEMA = [
    ("system: {density: 1_000}\ncomponents: []\n", "1_000", "int", None),
    ("system: {density: -0x10}\ncomponents: []\n", "-0x10", "int", None),
    ("system: {density: 1, cell_shape: [1, 1, 0b11]}\ncomponents: []\n", "0b11", "int", None),
    ("system: {density: .5e3}\ncomponents: []\n", ".5e3", "str", bits(500.0)),
]


@pytest.fixture(scope="module")
def run_dump(probe, tmp_path_factory):
    folder = tmp_path_factory.mktemp("recipes")

    def run(texts):
        results = []
        for k, text in enumerate(texts):
            path = folder / f"{k}.yaml"
            path.write_bytes(text.encode())
            results.append(json.loads(probe.recipe_json(str(path))))
        return results

    return run


@pytest.fixture(scope="module")
def kuvo_results(run_dump):
    return dict(zip(CORPUS, run_dump(CORPUS.values())))


def test_corpus_has_accepted_and_rejected_texts():
    oracle = Oracle()
    outcomes = []
    for text in CORPUS.values():
        try:
            oracle.load(text)
            outcomes.append(True)
        except Rejected:
            outcomes.append(False)
    assert len(CORPUS) >= 40
    assert 15 <= sum(outcomes) <= len(outcomes) - 15


@pytest.mark.parametrize("name", CORPUS)
def test_kuvo_loads_what_ruamel_loads(name, kuvo_results):
    result = kuvo_results[name]
    try:
        expected = Oracle().load(CORPUS[name])
    except Rejected as e:
        assert not result["ok"], f"ruamel rejects ({e}), kuvo loads {result}"
        assert result["kind"] == "parse"
        assert result["messages"][0].startswith("Failed to parse YAML in recipe: ")
        return
    assert result["ok"], result["messages"]
    assert result["recipe"] == expected


def test_kuvo_keeps_to_the_core_schema_where_ruamel_goes_beyond(run_dump):
    yaml = ruamel.yaml.YAML(typ="safe", pure=True)
    results = run_dump([text for text, *_ in BEYOND_CORE_SCHEMA])
    for (text, scalar, ruamel_tag, density), result in zip(BEYOND_CORE_SCHEMA, results):
        node = yaml.compose(scalar)
        assert node.tag == CORE + ruamel_tag, text
        if density is None:
            assert not result["ok"], text
        else:
            assert result["ok"], text
            assert result["recipe"]["system"]["density"] == density


def test_alias_bombs_are_refused_though_ruamel_shares_the_nodes(run_dump):
    lines = ["a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]"]
    for previous, name in zip("abcdefgh", "bcdefghi"):
        lines.append(f"{name}: &{name} [" + ", ".join([f"*{previous}"] * 9) + "]")
    text = SYSTEM + "components: []\n" + "\n".join(lines) + "\n"
    Oracle().load(text)  # ruamel composes it without expanding, and the rules skip unknown keys
    [result] = run_dump([text])
    assert not result["ok"]
    assert result["messages"][1].startswith("aliases expand to more than 65536 nodes")
