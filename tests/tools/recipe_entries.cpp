// The recipe entry of kuvo_probe.abi3.so: a recipe file as load_recipe reads it, written as one
// JSON text: the loaded records, with every float as the 16 hex digits of its bits, or the error's
// kind and its message chain. The Python tests compare it with an independent YAML loader.
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/builder/recipe.h"
#include "python/module.h"
#include "tests/tools/kuvo_probe.h"

namespace kuvo::python::probe {
namespace {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string json_float(double value) {
    char bits[24];
    std::snprintf(bits, sizeof bits, "\"%016" PRIx64 "\"", std::bit_cast<std::uint64_t>(value));
    return bits;
}

std::string json_size(std::size_t value) { return std::to_string(value); }

template <class T, class Write>
std::string json_optional(const std::optional<T>& value, Write write) {
    return value ? write(*value) : "null";
}

std::string role_word(ComponentRole role) {
    return role == ComponentRole::Polymer ? "polymer" : role == ComponentRole::Molecule ? "molecule" : "ion";
}

std::string tacticity_word(Tacticity t) {
    return t == Tacticity::Isotactic ? "isotactic" : t == Tacticity::Syndiotactic ? "syndiotactic" : "atactic";
}

std::string json_polymer(const PolymerParams& p) {
    return "{\"degree\":" + json_size(p.degree) + ",\"n_chains\":" + json_size(p.n_chains) +
           ",\"head_index\":" + json_optional(p.head_index, json_size) +
           ",\"tail_index\":" + json_optional(p.tail_index, json_size) +
           ",\"head_leaving_index\":" + json_optional(p.head_leaving_index, json_size) +
           ",\"tail_leaving_index\":" + json_optional(p.tail_leaving_index, json_size) +
           ",\"tacticity\":" + json_optional(p.tacticity, [](Tacticity t) { return json_string(tacticity_word(t)); }) +
           "}";
}

std::string json_recipe(const Recipe& recipe) {
    const auto& s = recipe.system;
    std::string out =
        "{\"system\":{\"density\":" + json_float(s.density) + ",\"cell_shape\":" +
        json_optional(s.cell_shape,
                      [](const std::array<double, 3>& c) {
                          return "[" + json_float(c[0]) + "," + json_float(c[1]) + "," + json_float(c[2]) + "]";
                      }) +
        ",\"temperature\":" + json_optional(s.temperature, json_float) + "},\"components\":[";
    for (std::size_t k = 0; k < recipe.components.size(); ++k) {
        const auto& c = recipe.components[k];
        const auto text = [](const std::string& t) { return json_string(t); };
        out += (k ? "," : "") + std::string("{\"name\":") + json_string(c.name) +
               ",\"role\":" + json_string(role_word(c.role)) +
               ",\"input\":{\"smiles\":" + json_optional(c.input.smiles, text) +
               ",\"file\":" + json_optional(c.input.file, text) + ",\"format\":" + json_optional(c.input.format, text) +
               "},\"count\":" + json_optional(c.count, json_size) +
               ",\"polymer_params\":" + json_optional(c.polymer_params, json_polymer) + "}";
    }
    return out + "]}";
}

std::string json_error(const Error& error) {
    std::string out = "{\"ok\":false,\"kind\":" + json_string(to_string(error.kind())) + ",\"messages\":[";
    for (const Error* e = &error; e; e = e->cause()) out += (e == &error ? "" : ",") + json_string(e->message());
    return out + "]}";
}

std::string recipe_json(std::filesystem::path path) {
    const auto recipe = load_recipe(path.string());
    return recipe ? "{\"ok\":true,\"recipe\":" + json_recipe(*recipe) + "}" : json_error(recipe.error());
}

}  // namespace

void add_recipe_entries(PyObject* module) { add_plain(module, function<&recipe_json>("recipe_json", "(path)")); }

}  // namespace kuvo::python::probe
