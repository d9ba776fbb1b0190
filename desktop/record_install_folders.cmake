# SPDX-License-Identifier: GPL-3.0-or-later
# Run by `cmake --install` before it copies anything: notes in
# HAFTPERLEN_FOLDER_RECORD (install_folders.txt, beside install_manifest.txt)
# each folder the install is about to make, deepest first, so that the
# uninstall can remove those folders and no others:
#   xargs -r -d '\n' rm -f < install_manifest.txt
#   xargs -r -d '\n' rmdir --ignore-fail-on-non-empty < install_folders.txt
# Only a whole install into the running system is noted: a staged install
# (DESTDIR) or a single component, as CPack makes them, leaves the note alone.
if(NOT "$ENV{DESTDIR}" STREQUAL "" OR CMAKE_INSTALL_COMPONENT)
    return()
endif()

# Folders noted by an earlier install that are still there stay noted: the
# install that made them may have been followed by another.
set(made)
if(EXISTS "${HAFTPERLEN_FOLDER_RECORD}")
    file(STRINGS "${HAFTPERLEN_FOLDER_RECORD}" earlier)
    foreach(folder IN LISTS earlier)
        if(IS_DIRECTORY "${folder}")
            list(APPEND made "${folder}")
        endif()
    endforeach()
endif()

file(STRINGS "${HAFTPERLEN_DESTINATIONS}" destinations)
foreach(destination IN LISTS destinations)
    cmake_path(ABSOLUTE_PATH destination BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
               OUTPUT_VARIABLE folder)
    string(REGEX REPLACE "/+$" "" folder "${folder}")
    while(NOT folder STREQUAL "" AND NOT EXISTS "${folder}")
        list(APPEND made "${folder}")
        cmake_path(GET folder PARENT_PATH folder)
    endwhile()
endforeach()

# A folder's name sorts before those of the folders inside it.
list(REMOVE_DUPLICATES made)
list(SORT made ORDER DESCENDING)
list(JOIN made "\n" text)
if(made)
    string(APPEND text "\n")
endif()
file(WRITE "${HAFTPERLEN_FOLDER_RECORD}" "${text}")
