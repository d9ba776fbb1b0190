# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack once it has staged the packages' files (CPACK_PRE_BUILD_SCRIPTS):
# the tool's package depends on the libraries that the tool and its plotting
# module link, as dpkg-shlibdeps finds them. CPack's own dpkg-shlibdeps run is
# off for this package because with it CPack also calls ldconfig on install
# and removal for any library below /usr/lib, although nothing but the tool
# loads the module, by its path.
set(staged ${CPACK_TEMPORARY_DIRECTORY}/cli)
file(GLOB_RECURSE programs LIST_DIRECTORIES false ${staged}/usr/bin/* ${staged}/usr/lib/*.so)
if(NOT programs)
    message(FATAL_ERROR "cli_depends.cmake: nothing staged in ${staged}")
endif()
# dpkg-shlibdeps wants to run beside a debian/control.
set(work ${CPACK_TOPLEVEL_DIRECTORY}/cli-shlibdeps)
file(MAKE_DIRECTORY ${work}/debian)
file(TOUCH ${work}/debian/control)
execute_process(COMMAND dpkg-shlibdeps -O ${programs}
    WORKING_DIRECTORY ${work}
    OUTPUT_VARIABLE substvars OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "shlibs:Depends=([^\n]*)" _ "${substvars}")
if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "cli_depends.cmake: dpkg-shlibdeps found no libraries: ${substvars}")
endif()
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
