# The package layers and which package may include which. This table is the one statement of the
# rule: CheckLayers.cmake enforces it on every #include, and the README's layout table restates it.
#
# Each file belongs to the first package whose path prefix matches it. Packages not listed under
# KUVO_LAYER_USES_<package> may include only themselves. tests/, bench/ and samples/ may include anything.
set(KUVO_LAYER_PATHS
  "platform/=platform"
  "core/builder/types.h=records"
  "core/builder/elements.=records"
  "core/builder/system.=records"
  "core/builder/pair_search.=records"
  "ostrel/=ostrel"
  "pelacharge/=pelacharge"
  "vantgeo/=vantgeo"
  "parsers/=parsers"
  "core/builder/=builder"
  "core/cli/=cli"
  "core/=analysis"
  "python/=python")

set(KUVO_LAYER_USES_platform "")
set(KUVO_LAYER_USES_records platform)
set(KUVO_LAYER_USES_ostrel platform)
set(KUVO_LAYER_USES_pelacharge platform)
set(KUVO_LAYER_USES_vantgeo platform records)
set(KUVO_LAYER_USES_parsers platform records)
set(KUVO_LAYER_USES_builder platform records parsers ostrel pelacharge vantgeo)
set(KUVO_LAYER_USES_analysis platform records parsers)
set(KUVO_LAYER_USES_cli platform records parsers ostrel pelacharge vantgeo builder analysis)
set(KUVO_LAYER_USES_python platform records parsers ostrel pelacharge vantgeo builder analysis cli)

# Sets `out` to the package of a path relative to the source root, or "" when it has none.
function(kuvo_layer_of path out)
  foreach(entry IN LISTS KUVO_LAYER_PATHS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 prefix)
    list(GET pair 1 layer)
    string(FIND "${path}" "${prefix}" at)
    if(at EQUAL 0)
      set(${out} "${layer}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()
