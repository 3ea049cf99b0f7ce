# The licence notices the program carries (ui/legal/third_party_notices.txt,
# assembled by tools/notices/assemble.py) are held to what it links.
#
#   zudarodi_ship_notice(<title> [LINKS <items...>])
#
# registers the title of a component's notice, next to the find_package (or
# find_library, pkg_check_modules, vendored sources) that brings the
# component in; LINKS names the link items (imported targets, library paths,
# project targets built from the component's sources) that the title covers.
# A component with nothing to link (headers, fonts, a single compiled-in
# file) registers its title alone.
#
# At the end of the configure step zudarodi_write_shipped_notices(<program>)
# writes, into ${ZUDARODI_NOTICES_DIR}:
#   titles.txt     every registered title, one a line
#   unlisted.txt   every item the program links that no registration covers
# and the interface's tests require one notice per title and no unlisted
# item, so a library added without its notice fails a test.

set(ZUDARODI_NOTICES_DIR ${CMAKE_BINARY_DIR}/shipped-notices)
# Parts of the C and C++ runtime that every program links.
set(ZUDARODI_NOTICES_SYSTEM Threads::Threads dl m rt pthread -pthread)

function(zudarodi_ship_notice title)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY ZUDARODI_NOTICE_TITLES "${title}")
  set_property(GLOBAL APPEND PROPERTY ZUDARODI_NOTICE_LINKS ${ARG_LINKS})
endfunction()

# The link items below `item`, depth first: project targets are walked
# through, anything registered or part of the runtime stops the walk, and
# everything else lands in `out_var`.
function(_zudarodi_notice_walk item covered out_var seen_var)
  set(out ${${out_var}})
  set(seen ${${seen_var}})
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
  if(item STREQUAL "" OR item MATCHES "^::@" OR item MATCHES "\\$<" OR item IN_LIST seen)
    return()
  endif()
  list(APPEND seen "${item}")
  if(item IN_LIST covered OR item IN_LIST ZUDARODI_NOTICES_SYSTEM)
    set(${seen_var} "${seen}" PARENT_SCOPE)
    return()
  endif()
  if(TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      _zudarodi_notice_walk("${aliased}" "${covered}" out seen)
    else()
      get_target_property(imported ${item} IMPORTED)
      if(imported)
        # An imported target stands for an outside library.
        list(APPEND out "${item}")
      else()
        get_target_property(type ${item} TYPE)
        set(children)
        if(NOT type STREQUAL "INTERFACE_LIBRARY")
          get_target_property(direct ${item} LINK_LIBRARIES)
          if(direct)
            list(APPEND children ${direct})
          endif()
        endif()
        get_target_property(iface ${item} INTERFACE_LINK_LIBRARIES)
        if(iface)
          list(APPEND children ${iface})
        endif()
        foreach(child IN LISTS children)
          _zudarodi_notice_walk("${child}" "${covered}" out seen)
        endforeach()
      endif()
    endif()
  else()
    list(APPEND out "${item}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
  set(${seen_var} "${seen}" PARENT_SCOPE)
endfunction()

function(zudarodi_write_shipped_notices program)
  get_property(titles GLOBAL PROPERTY ZUDARODI_NOTICE_TITLES)
  get_property(covered GLOBAL PROPERTY ZUDARODI_NOTICE_LINKS)
  list(REMOVE_DUPLICATES titles)
  string(REPLACE ";" "\n" titles_text "${titles}")
  file(WRITE ${ZUDARODI_NOTICES_DIR}/titles.txt "${titles_text}\n")
  set(unlisted)
  set(seen)
  if(TARGET ${program})
    _zudarodi_notice_walk(${program} "${covered}" unlisted seen)
  endif()
  list(REMOVE_DUPLICATES unlisted)
  string(REPLACE ";" "\n" unlisted_text "${unlisted}")
  file(WRITE ${ZUDARODI_NOTICES_DIR}/unlisted.txt "${unlisted_text}")
  if(unlisted)
    message(WARNING "${program} links items without a licence notice (zudarodi_ship_notice): ${unlisted}")
  endif()
endfunction()
