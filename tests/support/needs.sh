# What an end-to-end script needs of Debian's packages, sourced before anything starts:
#   needs PACKAGE [COMMAND...]   the package counts as missing when any command is not found
#                                (with no command: missing outright, for what the script found
#                                missing itself)
#   skip_unless_installed        skips the test (77, CTest's SKIP_RETURN_CODE) naming each
#                                missing package once, as the machine that lacks them can mend it
missing_packages=()
needs() {
    local package=$1 tool
    shift
    [ $# -gt 0 ] || { missing_packages+=("$package"); return 0; }
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { missing_packages+=("$package"); return 0; }
    done
}
skip_unless_installed() {
    if [ "${#missing_packages[@]}" -gt 0 ]; then
        echo "SKIP: missing the Debian packages $(printf '%s\n' "${missing_packages[@]}" | sort -u | tr '\n' ' ')"
        exit 77
    fi
}
