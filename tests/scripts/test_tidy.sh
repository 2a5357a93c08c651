#!/usr/bin/env bash
# scripts/tidy.py on a small tree with the project's .clang-tidy files: it passes a clean tree,
# fails on a finding and prints it once however many files include it, leaves out generated
# sources and a GCC precompiled header that clang cannot read, and applies the naming rules
# (tests may name members m_x), checks a header's template in a file that uses it, and remembers
# passed files only while nothing they see changes.
# Usage: test_tidy.sh <source root>
set -euo pipefail
source_root=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TORVANE_TIDY_CACHE="$work/cache"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

tree="$work/tree"
mkdir -p "$tree/app" "$tree/tests" "$tree/build/gen"
cp "$source_root/.clang-tidy" "$tree/"
cp "$source_root/tests/.clang-tidy" "$tree/tests/"
# A header that CMake precompiled for GCC: clang refuses the .gch beside it.
echo '#include <vector>' >"$tree/build/pch.h"
echo 'not a precompiled header' >"$tree/build/pch.h.gch"

# Writes the compile commands of the given sources (paths below the tree).
commands() {
    local first=1
    echo '[' >"$tree/build/compile_commands.json"
    for source in "$@"; do
        [[ $first -eq 1 ]] || echo ',' >>"$tree/build/compile_commands.json"
        first=0
        cat >>"$tree/build/compile_commands.json" <<EOF
{"directory": "$tree/build", "file": "$tree/$source",
 "command": "/usr/bin/c++ -std=c++20 -I$tree/app -Winvalid-pch -include $tree/build/pch.h -o x.o -c $tree/$source"}
EOF
    done
    echo ']' >>"$tree/build/compile_commands.json"
}
# Runs the script on the tree; its output goes to $work/out, its status to $status.
run() {
    status=0
    python3 "$source_root/scripts/tidy.py" "$tree/build" -j 2 --root "$tree" >"$work/out" 2>&1 ||
        status=$?
}
expect() {
    local name=$1 want=$2
    [[ $status -eq $want ]] || fail "$name: status $status, not $want (output: $(cat "$work/out"))"
}

cat >"$tree/app/clean.cpp" <<'EOF'
#include <utility>
#include <vector>
namespace {
class Holder {
public:
    static constexpr int kLimit = 3;
    explicit Holder(std::vector<int> items) : items_(std::move(items)) {}
    int size() const { return static_cast<int>(items_.size()); }

private:
    std::vector<int> items_;
};
} // namespace
int cleanSize() {
    std::vector<int> items{1, 2};
    return Holder(std::move(items)).size() + Holder::kLimit;
}
EOF
commands app/clean.cpp
run
expect "clean tree (the precompiled header left out)" 0
grep -q '^tidy: 1 files in .* 0 with findings$' "$work/out" || fail "clean tree: printed $(cat "$work/out")"

# A header with a use after move, included by two sources: one finding, both files fail.
cat >"$tree/app/moved.h" <<'EOF'
#include <utility>
#include <vector>
inline std::size_t movedSize(std::vector<int> items) {
    std::vector<int> taken = std::move(items);
    return items.size() + taken.size();
}
EOF
echo '#include "moved.h"' >"$tree/app/first.cpp"
echo '#include "moved.h"' >"$tree/app/second.cpp"
# A generated source with the same fault is not the project's code.
cp "$tree/app/moved.h" "$tree/build/gen/moc_generated.cpp"
commands app/clean.cpp app/first.cpp app/second.cpp build/gen/moc_generated.cpp
run
expect "use after move" 1
[[ $(grep -c "moved.h:5:12: error: 'items' used after it was moved \[bugprone-use-after-move" \
    "$work/out") -eq 1 ]] || fail "use after move: not reported once: $(cat "$work/out")"
grep -q 'moc_generated' "$work/out" && fail "a generated source was checked: $(cat "$work/out")"
grep -q '^tidy: 3 files in .* 2 with findings$' "$work/out" ||
    fail "use after move: summary $(tail -1 "$work/out")"

# A header template is checked where a file uses it: its body is parsed there.
cat >"$tree/app/moved_template.h" <<'EOF'
#include <utility>
#include <vector>
template <typename T>
std::size_t movedCount(std::vector<T> items) {
    std::vector<T> taken = std::move(items);
    return items.size() + taken.size();
}
EOF
cat >"$tree/app/uses_template.cpp" <<'EOF'
#include "moved_template.h"
int countOne();
int countOne() { return static_cast<int>(movedCount(std::vector<int>{1})); }
EOF
commands app/uses_template.cpp
run
expect "template used by a file" 1
grep -q "moved_template.h:6:12: error: 'items' used after it was moved" "$work/out" ||
    fail "template used by a file: its finding was not reported: $(cat "$work/out")"

# Naming: class constants start with k, private members end in _; tests may write m_x.
names='class Names {
public:
    static constexpr int limit = 3;
    int sum() const { return m_count + limit; }

private:
    int m_count = 0;
};
int namesSum() { return Names().sum(); }'
echo "$names" >"$tree/app/names.cpp"
echo "$names" >"$tree/tests/names.cpp"
commands app/names.cpp tests/names.cpp
run
expect "naming" 1
grep -q "app/names.cpp:3:26: error: invalid case style for class constant 'limit'" "$work/out" ||
    fail "naming: class constant in app/ not reported: $(cat "$work/out")"
grep -q "app/names.cpp:7:9: error: invalid case style for private member 'm_count'" "$work/out" ||
    fail "naming: m_ member in app/ not reported: $(cat "$work/out")"
grep -q "tests/names.cpp:3:26: error: invalid case style for class constant 'limit'" "$work/out" ||
    fail "naming: class constant in tests/ not reported: $(cat "$work/out")"
grep -q "tests/names.cpp:7" "$work/out" && fail "naming: m_ member refused in tests/"

# Passed files are remembered; a change to a header they include is seen, in any checkout.
cat >"$tree/app/moved.h" <<'EOF'
#include <utility>
#include <vector>
inline std::size_t movedSize(std::vector<int> items) {
    std::vector<int> taken = std::move(items);
    return taken.size();
}
EOF
commands app/clean.cpp app/first.cpp
run
expect "cache: first run" 0
run
expect "cache: second run" 0
grep -q '^tidy: 2 files in .*, 2 passed before (cache); 0 with findings$' "$work/out" ||
    fail "cache: unchanged files checked again: $(tail -1 "$work/out")"
tree_first=$tree
tree="$work/elsewhere/tree"
mkdir -p "$(dirname "$tree")"
cp -r "$tree_first" "$tree"
commands app/clean.cpp app/first.cpp
run
expect "cache: another checkout" 0
grep -q ', 2 passed before (cache);' "$work/out" ||
    fail "cache: another checkout's paths changed the key: $(tail -1 "$work/out")"
sed -i 's/return taken.size();/return items.size() + taken.size();/' "$tree/app/moved.h"
run
expect "cache: a changed header" 1
grep -q "moved.h:5:12: error: 'items' used after it was moved" "$work/out" ||
    fail "cache: the changed header's finding was not reported: $(cat "$work/out")"
grep -q ', 1 passed before (cache); 1 with findings$' "$work/out" ||
    fail "cache: summary after the header changed: $(tail -1 "$work/out")"
run
expect "cache: a finding is never remembered" 1

# A folder's own .clang-tidy counts: a check it turns on runs on files that passed without it.
cat >"$tree/tests/copies.cpp" <<'EOF'
#include <string>
std::size_t copiedSize(const std::string& text) {
    const std::string copy = text;
    return copy.size();
}
EOF
commands tests/copies.cpp
run
expect "folder config: performance checks off in tests/" 0
cp "$tree/tests/.clang-tidy" "$work/tests-clang-tidy"
sed -i "s/^Checks: .*/Checks: 'performance-unnecessary-copy-initialization'/" "$tree/tests/.clang-tidy"
run
expect "folder config: a check turned on in tests/" 1
grep -q "copies.cpp:3:23: error: local copy 'copy' of the variable 'text' is never modified" \
    "$work/out" || fail "folder config: the check it turned on did not run: $(cat "$work/out")"
cp "$work/tests-clang-tidy" "$tree/tests/.clang-tidy"

# A file that cannot be preprocessed (a generated header not made yet) has no cache key: it is
# checked, and its failure reported, instead of ending the run with a traceback.
echo '#include "not_generated_yet.h"' >"$tree/app/unbuilt.cpp"
commands app/clean.cpp app/unbuilt.cpp
run
expect "a file that cannot be preprocessed" 1
grep -q "unbuilt.cpp:1:10: error: 'not_generated_yet.h' file not found" "$work/out" ||
    fail "a file that cannot be preprocessed: not reported: $(cat "$work/out")"
grep -q 'Traceback' "$work/out" && fail "a file that cannot be preprocessed: $(cat "$work/out")"

if [[ $failures -gt 0 ]]; then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "tidy.py: all cases pass"
