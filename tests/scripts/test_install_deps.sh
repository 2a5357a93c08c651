#!/usr/bin/env bash
# scripts/install-deps.sh against fake dpkg-query, apt-get, sudo and id: it installs just what is
# missing and is silent, without apt-get, when nothing is. Then its real list against this
# machine, where scripts/test.sh has installed it: every name must show as installed.
# Usage: test_install_deps.sh <source root>
set -euo pipefail
script="$(realpath "$1")/scripts/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# dpkg-query knows the packages named in $FAKE_STATE/installed and logs every query; apt-get logs
# its arguments to $FAKE_STATE/calls and "installs" what it is asked for; sudo logs itself and
# runs the rest; id -u answers $FAKE_UID.
mkdir "$work/bin" "$work/apt-only"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
package=${!#}
echo "$package" >>"$FAKE_STATE/queried"
if grep -qxF -- "$package" "$FAKE_STATE/installed"; then
    printf 'install ok installed'
    exit 0
fi
echo "dpkg-query: no packages found matching $package" >&2
exit 1
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_STATE/calls"
if [[ $1 == install ]]; then
    for arg in "${@:2}"; do
        [[ $arg == -* ]] || echo "$arg" >>"$FAKE_STATE/installed"
    done
fi
EOF
cat >"$work/bin/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo" >>"$FAKE_STATE/calls"
exec "$@"
EOF
cat >"$work/bin/id" <<'EOF'
#!/usr/bin/env bash
if [[ ${1:-} == -u ]]; then echo "$FAKE_UID"; else exec /usr/bin/id "$@"; fi
EOF
chmod +x "$work/bin/"*
# For the run against the real package database: only apt-get and sudo are fake.
ln -s "$work/bin/apt-get" "$work/bin/sudo" "$work/apt-only/"

# Runs the script with the fakes in `bin` first on PATH; its output goes to $work/out.
run() {
    local bin=$1 uid=$2
    : >"$work/calls"
    : >"$work/queried"
    FAKE_STATE="$work" FAKE_UID="$uid" PATH="$bin:$PATH" bash "$script" >"$work/out" 2>&1 ||
        fail "exit status $? (output: $(cat "$work/out"))"
}
expect_silent() {
    [[ ! -s "$work/out" ]] || fail "$1: printed: $(cat "$work/out")"
    [[ ! -s "$work/calls" ]] || fail "$1: called: $(tr '\n' ';' <"$work/calls")"
}

# A machine with nothing: one update, then one install of everything the script asked about.
: >"$work/installed"
run "$work/bin" 0
mapfile -t names <"$work/queried"
[[ ${#names[@]} -gt 0 ]] || fail "no package was looked up"
expected="apt-get update -qq
apt-get install -y -qq --no-install-recommends ${names[*]}"
[[ "$(cat "$work/calls")" == "$expected" ]] || fail "nothing installed: calls were $(cat "$work/calls")"

# Everything there now: no output, no apt-get.
run "$work/bin" 0
expect_silent "all installed"

# One missing: exactly that one is installed, and the run after it is silent again.
missing=${names[$((${#names[@]} / 2))]}
grep -vxF -- "$missing" "$work/installed" >"$work/kept" || true
mv "$work/kept" "$work/installed"
run "$work/bin" 0
[[ "$(cat "$work/out")" == "installing: $missing" ]] || fail "one missing: printed $(cat "$work/out")"
expected="apt-get update -qq
apt-get install -y -qq --no-install-recommends $missing"
[[ "$(cat "$work/calls")" == "$expected" ]] || fail "one missing: calls were $(cat "$work/calls")"
run "$work/bin" 0
expect_silent "second run"

# Not root: both apt-get calls go through sudo.
grep -vxF -- "$missing" "$work/installed" >"$work/kept" || true
mv "$work/kept" "$work/installed"
run "$work/bin" 1000
expected="sudo
apt-get update -qq
sudo
apt-get install -y -qq --no-install-recommends $missing"
[[ "$(cat "$work/calls")" == "$expected" ]] || fail "not root: calls were $(cat "$work/calls")"

# The real list on this machine: every name is a package that is installed (a virtual name
# never is), so the script is silent and calls no apt-get.
for name in "${names[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$name" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] ||
        fail "$name is not an installed package here (status '$status'; a virtual name?)"
done
run "$work/apt-only" "$(id -u)"
expect_silent "real package database"

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "install-deps.sh: all cases pass"
