# CPack's step before it builds the package, on the staging tree: the programs and the
# library stripped as Debian strips them, without the symbol tables and without the
# compiler's .comment and .note sections, which nothing reads at run time; and every
# folder 0755, whatever the umask of whoever builds the package (CPack makes the
# folders above the installed files, such as usr/, under that umask).
file(GLOB_RECURSE _files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_file IN LISTS _files)
  file(READ "${_file}" _magic LIMIT 4 HEX)
  if(_magic STREQUAL "7f454c46")
    execute_process(
      COMMAND "${CPACK_PELLUMAX_STRIP}" --strip-unneeded --remove-section=.comment
              --remove-section=.note "${_file}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
file(GLOB_RECURSE _folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(_folder IN LISTS CPACK_TEMPORARY_INSTALL_DIRECTORY _folders)
  if(IS_DIRECTORY "${_folder}" AND NOT IS_SYMLINK "${_folder}")
    file(CHMOD "${_folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
