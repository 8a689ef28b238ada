# The framework's static libraries as one link group (they call each other
# in both directions): the framework, its replaceable defaults, the window
# toolkit when it is built, and the platform stand-ins.
macro(gimbalux_define_framework_group)
  set(_libs gimbalux gimbalux_defaults)
  if(TARGET gimbalux_ui)
    list(APPEND _libs gimbalux_ui)
  endif()
  list(APPEND _libs gimbalux_platform)
  list(JOIN _libs "," _joined)
  set(GIMBALUX_FRAMEWORK_GROUP "$<LINK_GROUP:RESCAN,${_joined}>")
endmacro()

# gimbalux_add_plugin(<Product> SOURCES ... [RESOURCES dir] [OUTPUT_DIR dir])
#
# Builds a plug-in bundle <dir>/<Product>.plugin/<Product>.so from the
# product's sources, the framework and the framework's default hooks. The
# product's own definitions win over the defaults because objects are linked
# before archives. Only the two entries are exported.
function(gimbalux_add_plugin product)
  cmake_parse_arguments(P "" "RESOURCES;OUTPUT_DIR" "SOURCES" ${ARGN})
  if(NOT P_OUTPUT_DIR)
    set(P_OUTPUT_DIR ${CMAKE_BINARY_DIR}/plugins)
  endif()
  set(bundle ${P_OUTPUT_DIR}/${product}.plugin)
  add_library(${product} MODULE ${P_SOURCES})
  target_link_libraries(${product} PRIVATE "${GIMBALUX_FRAMEWORK_GROUP}")
  target_link_options(${product} PRIVATE
    -Wl,--no-undefined -Wl,-Bsymbolic
    -Wl,-u,PluginMain -Wl,-u,mac_core_routine_for_husk)
  set_target_properties(${product} PROPERTIES
    PREFIX "" OUTPUT_NAME ${product}
    LIBRARY_OUTPUT_DIRECTORY ${bundle})
  if(P_RESOURCES)
    add_custom_command(TARGET ${product} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${P_RESOURCES} ${bundle}/Resources)
  else()
    add_custom_command(TARGET ${product} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Resources)
  endif()
endfunction()
