# CPack's post-build step. CPack gives a package with a shared library anywhere under
# /usr/lib a postinst and a postrm that run ldconfig. ldconfig never reads the private
# folder /usr/lib/pellumax, so they achieve nothing, and a postrm keeps the package in
# dpkg's state "rc" after a remove, until a purge. The package needs no maintainer
# scripts: each .deb is built again without them.
foreach(_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT _deb MATCHES "\\.deb$")
    continue()
  endif()
  set(_tree "${CPACK_TOPLEVEL_DIRECTORY}/without-ldconfig")
  file(REMOVE_RECURSE "${_tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${_deb}" "${_tree}" COMMAND_ERROR_IS_FATAL ANY)
  set(_rebuild FALSE)
  foreach(_script IN ITEMS postinst postrm)
    set(_path "${_tree}/DEBIAN/${_script}")
    if(NOT EXISTS "${_path}")
      continue()
    endif()
    # Only CPack's own script goes: the ldconfig call and the lines around it.
    file(STRINGS "${_path}" _lines)
    list(FILTER _lines EXCLUDE REGEX "^[ \t]*(#.*|set -e|if .*; then|fi)?[ \t]*$")
    list(TRANSFORM _lines STRIP)
    if(NOT _lines STREQUAL "ldconfig")
      message(FATAL_ERROR "${_deb}: its ${_script} does more than run ldconfig: ${_lines}")
    endif()
    file(REMOVE "${_path}")
    set(_rebuild TRUE)
  endforeach()
  if(_rebuild)
    execute_process(COMMAND dpkg-deb --root-owner-group --build "${_tree}" "${_deb}"
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(REMOVE_RECURSE "${_tree}")
endforeach()
