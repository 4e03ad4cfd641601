// Fuzzes the SMILES reader on any input, and the whole SMILES pipeline on short ones. A refusal must
// be one of the reader's four error texts (and, from the pipeline, one of its two messages); a
// graph must list every bond at both ends, with no bond of an atom to itself and none twice; a
// template must have finite coordinates and only bonds inside its atom list.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/builder/smiles.h"
#include "platform/rng.h"
#include "platform/smiles_reader.h"

namespace {

// Pipeline runs cost milliseconds; short texts reach every branch of it.
constexpr std::size_t kPipelineBytes = 24;

void require(bool condition) {
    if (!condition) std::abort();
}

bool is_number(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "EndOfLine", "Character(n)", "Rnum(n)" or "Join(a, b)".
bool is_reader_error(std::string_view text) {
    if (text == "EndOfLine") return true;
    for (const std::string_view head : {"Character(", "Rnum("}) {
        if (text.starts_with(head) && text.ends_with(")"))
            return is_number(text.substr(head.size(), text.size() - head.size() - 1));
    }
    if (text.starts_with("Join(") && text.ends_with(")")) {
        const std::string_view inner = text.substr(5, text.size() - 6);
        const std::size_t comma = inner.find(", ");
        return comma != std::string_view::npos && is_number(inner.substr(0, comma)) &&
               is_number(inner.substr(comma + 2));
    }
    return false;
}

void check_graph(const kuvo::smiles::Graph& graph) {
    const std::size_t n = graph.atoms.size();
    require(n > 0);
    for (std::size_t a = 0; a < n; ++a) {
        std::set<std::size_t> seen;
        for (const auto& edge : graph.atoms[a].bonds) {
            require(edge.atom < n && edge.atom != a);
            require(seen.insert(edge.atom).second);
            bool mirrored = false;
            for (const auto& back : graph.atoms[edge.atom].bonds)
                mirrored = mirrored || (back.atom == a && back.kind == edge.kind);
            require(mirrored);
        }
    }
}

void check_pipeline(std::string_view text, bool reads, bool forms_graph) {
    kuvo::rng::ScopedSeed seed(1);
    const auto result = kuvo::smiles_to_template(text);
    if (!result) {
        const std::string& message = result.error().message();
        const std::string parse_head = "Failed to parse SMILES '" + std::string(text) + "': ";
        const std::string graph_head = "Failed to build graph: ";
        if (!reads) {
            require(message.starts_with(parse_head) &&
                    is_reader_error(std::string_view(message).substr(parse_head.size())));
        } else {
            require(!forms_graph && message.starts_with(graph_head) &&
                    is_reader_error(std::string_view(message).substr(graph_head.size())));
        }
        return;
    }
    require(forms_graph);
    const kuvo::Template& t = *result;
    for (std::size_t a = 0; a < t.atoms.size(); ++a) {
        require(t.atoms[a].id == a);
        for (std::size_t k = 0; k < 3; ++k) require(std::isfinite(t.atoms[a].pos[k]));
        require(std::isfinite(t.atoms[a].charge));
    }
    for (const kuvo::Bond& bond : t.bonds) require(bond.i < bond.j && bond.j < t.atoms.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = kuvo::smiles::read_smiles(text);
    bool reads = true, forms_graph = true;
    if (const auto* error = std::get_if<kuvo::smiles::ReadError>(&read)) {
        require(is_reader_error(error->text()));
        reads = !error->is_parse_error();
        forms_graph = false;
    } else {
        check_graph(std::get<kuvo::smiles::Graph>(read));
    }
    if (size <= kPipelineBytes) check_pipeline(text, reads, forms_graph);
    return 0;
}
