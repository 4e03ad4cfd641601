"""kuvo's element data against ASE's independent tables."""
import ase.data
import pytest


@pytest.fixture(scope="module")
def element_rows(probe):
    table, periodic = probe.element_data()
    return {"table": table, "periodic": [(symbol, k + 1, 0.0) for k, symbol in enumerate(periodic)]}


def test_periodic_symbols_are_ases_chemical_symbols(element_rows):
    symbols = [s for s, _, _ in element_rows["periodic"]]
    assert symbols == ase.data.chemical_symbols[1:119]


def test_table_symbols_and_numbers_follow_ase_in_upper_case(element_rows):
    table = element_rows["table"]
    assert len(table) == 103
    for symbol, number, _ in table:
        assert symbol == ase.data.chemical_symbols[number].upper()


def test_table_masses_agree_with_ase_to_rounding(element_rows):
    # Both use standard atomic weights; they differ only in rounding and, for elements without
    # stable isotopes, in the chosen isotope.
    for symbol, number, mass in element_rows["table"]:
        stable = number <= 83 and number not in (43, 61)
        tolerance = 0.01 if stable else 5.0
        assert mass == pytest.approx(ase.data.atomic_masses[number], abs=tolerance), symbol
