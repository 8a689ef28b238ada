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
  # The bundle's Resources/ (nib, icons, strings) is copied file by file, each
  # copy depending on its source, so editing a resource alone rebuilds the
  # bundle; the plug-in depends on the copies, so a bundle built alone with
  # --target <Product> has them.
  set(copies)
  if(P_RESOURCES)
    file(GLOB_RECURSE resources CONFIGURE_DEPENDS RELATIVE ${P_RESOURCES} ${P_RESOURCES}/*)
    foreach(r ${resources})
      get_filename_component(where ${bundle}/Resources/${r} DIRECTORY)
      add_custom_command(OUTPUT ${bundle}/Resources/${r}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${where}
        COMMAND ${CMAKE_COMMAND} -E copy ${P_RESOURCES}/${r} ${bundle}/Resources/${r}
        DEPENDS ${P_RESOURCES}/${r}
        COMMENT "${product}.plugin/Resources/${r}" VERBATIM)
      list(APPEND copies ${bundle}/Resources/${r})
    endforeach()
  endif()
  if(NOT copies)
    set(copies ${CMAKE_CURRENT_BINARY_DIR}/${product}_resources.stamp)
    add_custom_command(OUTPUT ${copies}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle}/Resources
      COMMAND ${CMAKE_COMMAND} -E touch ${copies} VERBATIM)
  endif()
  add_custom_target(${product}_resources DEPENDS ${copies})
  add_dependencies(${product} ${product}_resources)
endfunction()
