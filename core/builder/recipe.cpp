#include "core/builder/recipe.h"

namespace kuvo {

std::string_view display_name(ComponentRole role) {
    switch (role) {
        case ComponentRole::Polymer: return "Polymer";
        case ComponentRole::Molecule: return "Molecule";
        case ComponentRole::Ion: return "Ion";
    }
    panic("unknown component role");
}

std::string_view display_name(Tacticity tacticity) {
    switch (tacticity) {
        case Tacticity::Isotactic: return "Isotactic";
        case Tacticity::Syndiotactic: return "Syndiotactic";
        case Tacticity::Atactic: return "Atactic";
    }
    panic("unknown tacticity");
}

}  // namespace kuvo
