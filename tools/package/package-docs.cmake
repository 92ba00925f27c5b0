# The documents as the package carries them: in share/doc/TavixConfigSet/,
# their links into the sources point where the package has those files.
#   cmake -DOUT=<dir> -DDOCS=<file;file...> -P package-docs.cmake
# A link to a file the package does not carry stays as it is; the install
# test finds it.
set(_where_in_package
  "../include/" "../../../include/"
  "../environment/include/" "../../../include/")
file(MAKE_DIRECTORY "${OUT}")
foreach(doc IN LISTS DOCS)
  file(READ "${doc}" text)
  set(pairs ${_where_in_package})
  while(pairs)
    list(POP_FRONT pairs from to)
    string(REPLACE "](${from}" "](${to}" text "${text}")
  endwhile()
  get_filename_component(name "${doc}" NAME)
  file(WRITE "${OUT}/${name}" "${text}")
endforeach()
