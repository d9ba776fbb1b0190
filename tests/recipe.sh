# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# The recipes the manual gives, as the tests that run them read them. Sourced,
# not run.

# recipe_after MARKER PAGE: the lines of the first ```sh block after the line
# <!-- MARKER --> of the page PAGE; fails, naming both, when there is none.
recipe_after() {
    local recipe
    recipe=$(awk -v mark="<!-- $1 -->" '$0 == mark { marked = 1; next }
                                        marked && /^```sh/ { inside = 1; next }
                                        inside && /^```/ { exit }
                                        inside' "$2")
    [ -n "$recipe" ] || { echo "FAIL: no code block after <!-- $1 --> in $2" >&2; return 1; }
    printf '%s\n' "$recipe"
}
