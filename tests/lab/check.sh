# A small assertion kit for the shell-driven lab tests. Each check prints one line; lab_summary
# prints the closing "N passed, M failed" line and gives the exit status.

CHECK_PASSED=0
CHECK_FAILED=0

check_pass() {
    CHECK_PASSED=$((CHECK_PASSED + 1))
    echo "ok   - $1"
}

check_fail() {
    CHECK_FAILED=$((CHECK_FAILED + 1))
    echo "FAIL - $1"
    shift
    local line
    for line in "$@"; do
        printf '       %s\n' "$line"
    done
}

# check_eq DESCRIPTION EXPECTED ACTUAL
check_eq() {
    if [ "$2" = "$3" ]; then
        check_pass "$1"
    else
        check_fail "$1" "expected:" "$2" "actual:" "$3"
    fi
}

# check_contains DESCRIPTION HAYSTACK NEEDLE
check_contains() {
    case "$2" in
    *"$3"*) check_pass "$1" ;;
    *) check_fail "$1" "expected to contain: $3" "in:" "$2" ;;
    esac
}

# check_lacks DESCRIPTION HAYSTACK NEEDLE
check_lacks() {
    case "$2" in
    *"$3"*) check_fail "$1" "expected not to contain: $3" "in:" "$2" ;;
    *) check_pass "$1" ;;
    esac
}

# check_true DESCRIPTION COMMAND...
check_true() {
    local description=$1
    shift
    if "$@"; then check_pass "$description"; else check_fail "$description" "command failed: $*"; fi
}

# check_false DESCRIPTION COMMAND...: the command must fail.
check_false() {
    local description=$1
    shift
    if "$@"; then check_fail "$description" "command succeeded: $*"; else check_pass "$description"; fi
}

check_summary() {
    echo "$CHECK_PASSED passed, $CHECK_FAILED failed"
    [ "$CHECK_FAILED" -eq 0 ]
}
