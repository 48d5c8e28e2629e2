#!/usr/bin/env bash
# Builds the Debian package from a configured build folder and checks it: the
# files of cmake --install and of the .deb, the man page, and the installed
# programs run from a scratch root (a flash on a simulated PC included).
#   bash scripts/package.sh [BUILD_DIR]     (default build)
. "$(dirname "$0")/stop-on-failure.bash"
cd "$(dirname "$0")/.."
build="${1:-build}"
[ -f "$build/CMakeCache.txt" ] || { echo "package: $build is not a configured build folder" >&2; exit 1; }
. scripts/packages.bash
# dpkg-shlibdeps (dpkg-dev) and file find the package's dependencies; groff checks the man page;
# lintian checks the package against Debian's policy.
install_packages dpkg-dev file groff-base lintian

scratch="$(mktemp -d "${TMPDIR:-/tmp}/meridox-package-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "package: FAILED: $*" >&2
  failures=$((failures + 1))
}

cmake --build "$build" -j2 --target meridox mkrom simcheck manpage changelog

expected=(bin/meridox bin/mkrom bin/simcheck share/man/man1/meridox.1.gz share/man/man1/mkrom.1.gz
  share/man/man1/simcheck.1.gz share/doc/meridox/machine-description.md share/doc/meridox/copyright
  share/doc/meridox/changelog.gz)

# cmake --install: exactly these files under the prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
installed="$(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | sort)"
wanted="$(printf '%s\n' "${expected[@]}" | sort)"
[ "$installed" = "$wanted" ] || fail "cmake --install laid down:"$'\n'"$installed"$'\n'"instead of:"$'\n'"$wanted"

# The .deb: the same files under /usr, and its control fields.
(cd "$build" && cpack -G DEB -B "$scratch/deb" >/dev/null)
debs=("$scratch"/deb/meridox_*.deb)
[ -f "${debs[0]}" ] || { echo "package: cpack made no meridox_*.deb" >&2; exit 1; }
deb="${debs[0]}"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
contents="$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sed 's|^\./usr/||' | sort)"
[ "$contents" = "$wanted" ] || fail "the package holds:"$'\n'"$contents"$'\n'"instead of:"$'\n'"$wanted"
[ "$(dpkg-deb -f "$deb" Package)" = meridox ] || fail "package name"
dpkg-deb -f "$deb" Version | grep -Eq '^[0-9]' || fail "version $(dpkg-deb -f "$deb" Version)"
dpkg-deb -f "$deb" Depends | grep -q libtinfo || fail "Depends lacks the terminfo library: $(dpkg-deb -f "$deb" Depends)"
# sd-bus, for logind's sleep hold.
dpkg-deb -f "$deb" Depends | grep -q libsystemd0 || fail "Depends lacks libsystemd0: $(dpkg-deb -f "$deb" Depends)"

dpkg-deb -f "$deb" Maintainer | grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
  fail "Maintainer is not a name and an address: $(dpkg-deb -f "$deb" Maintainer)"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
# The changelog's newest entry is this version.
top="$(zcat "$root/usr/share/doc/meridox/changelog.gz" | head -n 1)"
[ "$top" = "meridox ($(dpkg-deb -f "$deb" Version)) unstable; urgency=medium" ] ||
  fail "the changelog's newest entry is not this version (add one to cmake/debian/changelog): $top"

# Debian's policy: an error fails the check; warnings are shown (none today).
lint="$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges')" || true
[ -z "$lint" ] || echo "$lint" | sed 's/^/package: lintian: /'
grep -q '^E: ' <<<"$lint" && fail "lintian reports errors"

# The man pages: each formats without a warning and has its sections.
man_parts() {  # page parts...
  local page="$root/usr/share/man/man1/$1.1.gz" warnings text part
  shift
  warnings="$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)" || fail "groff failed on $(basename "$page")"
  [ -z "$warnings" ] || fail "$(basename "$page") formats with warnings: $warnings"
  text="$(zcat "$page" | groff -man -Tascii -P-c -P-b -P-u 2>/dev/null)"
  for part in SYNOPSIS "EXIT STATUS" "$@"; do
    grep -qF -- "$part" <<<"$text" || fail "$(basename "$page") lacks \"$part\""
  done
}
man_parts meridox "FILE [/RUN]" "-N FILE [/RUN]" "--help" "--version" "--list" "--history" FILES MERIDOX_HISTORY ENVIRONMENT MERIDOX_MACHINE MERIDOX_DRIVES \
  COMSPEC NO_COLOR "MACHINE DESCRIPTION" EXAMPLES
man_parts mkrom "-o FILE" "--help" OPTIONS EXAMPLES
man_parts simcheck "MACHINE-FILE" "--help" EXAMPLES

# The installed programs. They answer --help and --version before they build
# a machine; the empty simulated PC makes sure no real drive is touched here.
mkdir "$scratch/pc"
: >"$scratch/pc/empty.txt"
version="$(MERIDOX_MACHINE="$scratch/pc/empty.txt" "$root/usr/bin/meridox" --version </dev/null)" ||
  fail "meridox --version: exit status $?"
echo "package: installed meridox --version: ${version//$'\n'/ | }"
grep -q "^MERIDOX O" <<<"$version" || fail "meridox --version does not name the program and version"
grep -q "TALVERO" <<<"$version" || fail "meridox --version does not name the maker's vendor id"
usage="$(MERIDOX_MACHINE="$scratch/pc/empty.txt" "$root/usr/bin/meridox" --help </dev/null)" ||
  fail "meridox --help: exit status $?"
grep -q "/RUN" <<<"$usage" || fail "meridox --help shows no usage"
for tool in mkrom simcheck; do
  usage="$("$root/usr/bin/$tool" --help </dev/null)" || fail "$tool --help: exit status $?"
  grep -q "^Usage: $tool" <<<"$usage" || fail "$tool --help shows no usage"
done

# A rehearsal with the installed tools: one simulated drive takes the image.
printf 'primary-master cdrw flash=pm.flash busy=10\n' >"$scratch/pc/machine.txt"
"$root/usr/bin/simcheck" "$scratch/pc/machine.txt" | grep -q "no flash file yet" || fail "simcheck before the flash"
"$root/usr/bin/mkrom" --revision 1.10 -o "$scratch/pc/R.BIN"
status=0
export MERIDOX_HISTORY="$scratch/history"
(cd "$scratch/pc" && MERIDOX_MACHINE="$scratch/pc/machine.txt" "$root/usr/bin/meridox" R.BIN /RUN </dev/null \
  >"$scratch/pc/log" 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "installed meridox R.BIN /RUN: exit status $status; it said:"$'\n'"$(cat "$scratch/pc/log")"
cmp -s "$scratch/pc/R.BIN" "$scratch/pc/pm.flash" || fail "the simulated drive's flash does not hold the image"
"$root/usr/bin/simcheck" "$scratch/pc/machine.txt" | grep -q "CRW-4816A       1.10" || fail "simcheck after the flash"
"$root/usr/bin/meridox" --history | grep -qE '^[0-9-]{10}T[0-9:]{8}Z \| boot [^|]+ \| pc simulated \| attempt [0-9a-f]{8}-1 \| Primary   Master \| simulated \| .* \| R\.BIN \| 524288 bytes \| sha256 [0-9a-f]{64} \| new revision 1\.10 \| OK, waiting for a restart$' ||
  fail "meridox --history after the flash"

if [ "$failures" -ne 0 ]; then
  echo "package: $failures check(s) failed" >&2
  exit 1
fi
echo "package: all checks passed"
