#!/usr/bin/env bash
# Builds the Debian package (scripts/package) and checks it as a user would meet it:
#   1. its control fields: name, version, architecture, and a Depends that dpkg-shlibdeps
#      computed (the C and C++ runtimes, SQLite, libldap); no maintainer scripts; lintian
#      finds no error and no warning, and each of the package's overrides is used;
#   2. its contents: exactly the files cmake/install.cmake installs, no build paths in the
#      executables; the copyright file in the machine-readable format, the changelog's
#      latest entry the package's version;
#   3. extracted into a throw-away root (dpkg-deb -x): the man pages render without
#      warnings, the schema's cn=config form loads into a private slapd configured through
#      cn=config, and the demo's two synchronizations run with the installed files, on a new
#      store made by the installed dstree from the installed sample tree, and on a private
#      slapd (tests/ldap/slapd_fixture.sh) that loads the installed schema's twin;
#   4. the same runs after the extracted prefix has been moved elsewhere.
#
#   tests/package/check_package.sh [DEB]     (without DEB: scripts/package builds one)
#
# The LDAP runs need the command to find its module at <its folder>/../lib/dsvalcpy/. Until
# the command looks there, those runs end with the module's start-up code (-908) and are
# reported as PENDING, not as failures; DSVALCPY_PACKAGE_LDAP_STRICT=1 makes them failures.
# Any other outcome of an LDAP run is a failure. Exit status: 0 when nothing failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
fixture=$root/tests/ldap/slapd_fixture.sh
strict=${DSVALCPY_PACKAGE_LDAP_STRICT:-1}

passed=0
failed=0
pending=0
ok() { echo "ok: $1"; passed=$((passed + 1)); }
bad() {
  echo "FAILED: $1"
  if [ -n "${2:-}" ]; then printf '%s\n' "$2" | sed 's/^/    /'; fi
  failed=$((failed + 1))
}
# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" == "$3" ]; then ok "$1"; else bad "$1" "expected:
$2
got:
$3"; fi
}

work=$(mktemp -d)
state=$work/slapd.state
cleanup() {
  if [ -f "$state" ]; then "$fixture" stop "$state" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

deb=${1:-}
if [ -z "$deb" ]; then
  if ! deb=$("$root/scripts/package" "$work/deb" | tail -n 1); then
    echo "check_package: scripts/package failed" >&2
    exit 1
  fi
fi
echo "package: $deb"

# 1. Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
check "Package" dsvalcpy "$(field Package)"
check "Architecture" "$(dpkg --print-architecture)" "$(field Architecture)"
if [[ $(field Version) =~ ^[0-9]+\.[0-9]+ ]]; then ok "Version $(field Version)"; else
  bad "Version" "$(field Version)"; fi
depends=$(field Depends)
for wanted in 'libc6 \(>= ' 'libstdc\+\+6 \(>= ' 'libsqlite3-0 \(>= ' 'libldap-[0-9.]+-[0-9]+ \(>= '; do
  if [[ $depends =~ (^|, )$wanted ]]; then ok "Depends has ${BASH_REMATCH[0]#, }..."; else
    bad "Depends lacks $wanted" "$depends"; fi
done
if dpkg-deb -I "$deb" >"$work/info.txt" 2>&1; then ok "dpkg-deb -I reads the package"; else
  bad "dpkg-deb -I" "$(cat "$work/info.txt")"; fi
check "control files: no maintainer scripts" "./control
./md5sums" "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -vx './' | sort)"

# lintian, as a Debian administrator would run it on the package: no error, no warning.
# The package's overrides (packaging/lintian-overrides) each give their reason; one that
# no longer matches anything is a failure too, so that none outlives its reason.
if command -v lintian >/dev/null; then
  status=0
  lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || status=$?
  findings=$(grep -E '^[EW]: |unused-override|mismatched-override' "$work/lintian.txt" || true)
  if ((status == 0)) && [ -z "$findings" ]; then
    ok "lintian: no errors or warnings, every override used"
  else
    bad "lintian (status $status)" "$(cat "$work/lintian.txt")"
  fi
else
  bad "lintian is missing (scripts/install-deps test installs it)"
fi

# 2. Contents: every regular file, with its mode.
expected_files="-rw-r--r-- ./usr/lib/dsvalcpy/dsvalcpy-ldap.so
-rw-r--r-- ./usr/share/doc/dsvalcpy/README.md
-rw-r--r-- ./usr/share/doc/dsvalcpy/changelog.gz
-rw-r--r-- ./usr/share/doc/dsvalcpy/copyright
-rw-r--r-- ./usr/share/doc/dsvalcpy/docs/architecture.md
-rw-r--r-- ./usr/share/doc/dsvalcpy/docs/durability.md
-rw-r--r-- ./usr/share/doc/dsvalcpy/docs/ldap.md
-rw-r--r-- ./usr/share/doc/dsvalcpy/docs/test-servers.md
-rw-r--r-- ./usr/share/doc/dsvalcpy/sample_tree.json
-rw-r--r-- ./usr/share/dsvalcpy/dsvalcpy.ldif
-rw-r--r-- ./usr/share/dsvalcpy/dsvalcpy.schema
-rw-r--r-- ./usr/share/lintian/overrides/dsvalcpy
-rw-r--r-- ./usr/share/man/man1/dstree.1.gz
-rw-r--r-- ./usr/share/man/man1/dsvalcpy.1.gz
-rwxr-xr-x ./usr/bin/dstree
-rwxr-xr-x ./usr/bin/dsvalcpy"
check "contents (dpkg-deb -c)" "$expected_files" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | sort)"
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
check "every file owned by root/root" "root/root" "$owners"

# 3. Extracted into a throw-away root.
dest=$work/root
dpkg-deb -x "$deb" "$dest"
prefix=$dest/usr
for program in dsvalcpy dstree; do
  runpath=$(readelf -d "$prefix/bin/$program" | grep -E 'RPATH|RUNPATH' || true)
  check "$program carries no run path" "" "$runpath"
done
for page in dsvalcpy dstree; do
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$prefix/share/man/man1/$page.1.gz" 2>&1 \
    >/dev/null || echo "man failed")
  check "man page $page.1.gz renders without warnings" "" "$warnings"
  check "man page $page.1.gz is the source's page" "" \
    "$(gzip -dc "$prefix/share/man/man1/$page.1.gz" | diff - "$root/man/$page.1" 2>&1)"
done
doc=$prefix/share/doc/dsvalcpy
check "copyright: the machine-readable format" \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$(head -n 1 "$doc/copyright")"
gzip -dc "$doc/changelog.gz" >"$work/changelog"
check "changelog: the latest entry is the package's version" "$(field Version)" \
  "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)"
check "the shipped schema is the one the LDAP tests load" "" \
  "$(diff "$prefix/share/dsvalcpy/dsvalcpy.schema" "$root/ldap/schema/dsvalcpy.schema" 2>&1)"

# The cn=config form of the schema: added to a private slapd configured through cn=config
# (its own folder and socket, stopped by its process id), it defines the class.
ldif_check() {
  local dir=$work/config uri peer pid
  peer="gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
  mkdir -p "$dir/slapd.d"
  printf '%s\n' "include /etc/ldap/schema/core.schema" "pidfile $dir/slapd.pid" \
    "database config" "access to * by dn.exact=\"$peer\" manage" >"$dir/slapd.conf"
  /usr/sbin/slaptest -f "$dir/slapd.conf" -F "$dir/slapd.d" >"$dir/slaptest.log" 2>&1 ||
    return 1
  uri="ldapi://$(printf '%s' "$dir/ldapi" | sed 's|%|%25|g; s|/|%2F|g')"
  /usr/sbin/slapd -F "$dir/slapd.d" -h "$uri" >"$dir/slapd.log" 2>&1 || return 1
  for _ in $(seq 100); do
    [ -s "$dir/slapd.pid" ] && [ -S "$dir/ldapi" ] && break
    sleep 0.1
  done
  pid=$(cat "$dir/slapd.pid")
  local status=0
  LDAPNOINIT=1 ldapadd -Q -Y EXTERNAL -H "$uri" -f "$prefix/share/dsvalcpy/dsvalcpy.ldif" \
    >"$dir/ldapadd.log" 2>&1 || status=$?
  if ((status == 0)); then
    LDAPNOINIT=1 ldapsearch -Q -Y EXTERNAL -H "$uri" -b cn=schema,cn=config -LLL \
      -o ldif-wrap=no "(cn=*dsvalcpy)" olcAttributeTypes olcObjectClasses >"$dir/found.ldif" \
      2>&1 || status=$?
  fi
  if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF "$dir/slapd.d"; then
    kill -TERM "$pid"
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  ((status == 0)) && grep -q "NAME 'loginScript'" "$dir/found.ldif" &&
    grep -q "NAME 'loginScriptHolder'.* AUXILIARY MAY loginScript" "$dir/found.ldif"
}
if ldif_check; then ok "the cn=config schema loads into a slapd and defines loginScriptHolder"
else bad "the cn=config schema does not load" "$(cat "$work"/config/*.log "$work/config/found.ldif" 2>/dev/null)"; fi

# The demo's two synchronizations on a new store, with the files under PREFIX only.
store_runs() { # store_runs LABEL PREFIX
  local label=$1 prefix=$2 tree=$work/$1.db
  local dstree=$prefix/bin/dstree dsvalcpy=$prefix/bin/dsvalcpy
  "$dstree" --tree "$tree" init
  "$dstree" --tree "$tree" load "$prefix/share/doc/dsvalcpy/sample_tree.json"
  local out status=0
  out=$(cd "$work" && DSVALCPY_TREE=$tree "$dsvalcpy" .Tamsk.OU.O Velder.OU.O Title) || status=$?
  check "$label: store, Title: output and status" \
    "Success! Synchronized: .Tamsk.OU.O \"Title\" -> Velder.OU.O 0" "$out $status"
  check "$label: store, Title: Velder's values" '["Engineer","Team Lead"]' \
    "$("$dstree" --tree "$tree" dump Velder.OU.O | jq -c '.objects[0].attributes.Title')"
  status=0
  out=$(cd "$work" && DSVALCPY_TREE=$tree "$dsvalcpy" Caddow Glimmerby "Login Script") ||
    status=$?
  check "$label: store, Login Script: output and status" \
    "Success! Synchronized: Caddow \"Login Script\" -> Glimmerby 0" "$out $status"
  "$dstree" --tree "$tree" stream get Caddow "Login Script" "$work/caddow.bin"
  "$dstree" --tree "$tree" stream get Glimmerby "Login Script" "$work/glimmerby.bin"
  if [ -s "$work/caddow.bin" ] && cmp -s "$work/caddow.bin" "$work/glimmerby.bin"; then
    ok "$label: store, Login Script: Glimmerby's stream is Caddow's, byte for byte"
  else
    bad "$label: store, Login Script: the streams differ"
  fi
}

# The same two synchronizations on the private slapd, through its ldapi socket (SASL
# EXTERNAL). Velder.OU.O is taken from the root (no DN in the URI); Caddow and Glimmerby
# sit under o=O, the second run's default context.
ldap_value() { # ldap_value DN ATTRIBUTE: the values, as ldapsearch prints them
  LDAPNOINIT=1 ldapsearch -Q -Y EXTERNAL -H "$ldapi" -b "$1" -s base -LLL -o ldif-wrap=no \
    "(objectClass=*)" "$2" | sed -n "s/^$2:/&/p"
}
ldap_one() { # ldap_one LABEL EXPECTED-LINE DSVALCPY PREFIX-OF-URI NAMES...
  local label=$1 expected=$2 dsvalcpy=$3 uri=$4 out status=0
  shift 4
  out=$(cd "$work" && DSVALCPY_TREE=$uri "$dsvalcpy" "$@") || status=$?
  if [ "$out $status" == "$expected 0" ]; then
    ok "$label: output and status"
    return 0
  fi
  if [ "$out" == $'\nNWCallsInit returned FFFFFC74' ] && [ "$status" == 1 ] && [ "$strict" != 1 ]; then
    echo "PENDING: $label: the command does not find its module under ../lib/dsvalcpy yet" \
      "(NWCallsInit returned FFFFFC74, -908)"
    pending=$((pending + 1))
    return 1
  fi
  bad "$label: output and status" "expected:
$expected 0
got:
$out $status"
  return 1
}
ldap_runs() { # ldap_runs LABEL PREFIX
  local label=$1 dsvalcpy=$2/bin/dsvalcpy
  "$fixture" reset "$state"
  if ldap_one "$label: LDAP, Title" \
    "Success! Synchronized: .Tamsk.OU.O \"title\" -> Velder.OU.O" "$dsvalcpy" "$ldapi" \
    .Tamsk.OU.O Velder.OU.O Title; then
    check "$label: LDAP, Title: Velder's values" "title: Engineer
title: Lead" "$(ldap_value cn=Velder,ou=OU,o=O title)"
  fi
  if ldap_one "$label: LDAP, Login Script" \
    "Success! Synchronized: Caddow \"loginScript\" -> Glimmerby" "$dsvalcpy" "$ldapi/o=O" \
    Caddow Glimmerby "Login Script"; then
    local source
    source=$(ldap_value cn=Caddow,o=O loginScript)
    if [ -n "$source" ]; then
      check "$label: LDAP, Login Script: Glimmerby's value is Caddow's" "$source" \
        "$(ldap_value cn=Glimmerby,o=O loginScript)"
    else
      bad "$label: LDAP, Login Script: Caddow holds no loginScript"
    fi
  fi
}

"$fixture" start "$state"
ldapi=$(sed -n 's/^LDAPI_URI=//p' "$state")

store_runs extracted "$prefix"
ldap_runs extracted "$prefix"

# 4. The prefix moved elsewhere: nothing may depend on where it was extracted.
moved=$work/elsewhere/opt/dsvalcpy
mkdir -p "$(dirname "$moved")"
mv "$prefix" "$moved"
store_runs moved "$moved"
ldap_runs moved "$moved"

echo "package check: $passed passed, $failed failed, $pending pending"
((failed == 0))
