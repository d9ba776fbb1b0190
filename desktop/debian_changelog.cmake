# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages' changelog, made from CHANGELOG.md, its one home: an
# entry for each "## VERSION (DATE)" heading there, newest first, whose text
# is the first paragraph under the heading. Included by desktop/CMakeLists.txt
# at configure time, with CHANGES (CHANGELOG.md), OUTPUT, VERSION and
# RELEASE_DATE set: the newest entry must be VERSION, released on
# RELEASE_DATE, or the configuration fails saying so.
file(READ "${CHANGES}" text)
# CMake's lists split at semicolons: they stand aside while the text is
# matched.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REGEX MATCHALL "\n## [0-9][0-9.]* \\([0-9-]+\\)\n\n[^\n]+(\n[^\n]+)*" entries "${text}")
if(NOT entries)
    message(FATAL_ERROR "${CHANGES} has no version: a heading \"## VERSION (YYYY-MM-DD)\" and its paragraph")
endif()
set(changelog "")
set(newest TRUE)
foreach(entry IN LISTS entries)
    string(REGEX MATCH "^\n## ([0-9][0-9.]*) \\(([0-9-]+)\\)\n\n(.*)$" _ "${entry}")
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
    set(paragraph "${CMAKE_MATCH_3}")
    if(newest AND NOT (version STREQUAL VERSION AND date STREQUAL RELEASE_DATE))
        message(FATAL_ERROR "${CHANGES}: the newest version is ${version} of ${date}, but this is "
                "${VERSION} of ${RELEASE_DATE}: give it its entry there")
    endif()
    set(newest FALSE)
    execute_process(COMMAND date -u -R -d ${date} OUTPUT_VARIABLE stamp
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" "\n    " paragraph "${paragraph}")
    string(APPEND changelog "haftperlen (${version}) unstable; urgency=medium\n\n  * ${paragraph}\n\n"
           " -- Haftperlen developers <haftperlen@haftperlen.example>  ${stamp}\n\n")
endforeach()
string(REPLACE "<semicolon>" ";" changelog "${changelog}")
string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}")
# Written only when it changes, so that the packages' files are not made again.
set(before "")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" before)
endif()
if(NOT before STREQUAL changelog)
    file(WRITE "${OUTPUT}" "${changelog}")
endif()
