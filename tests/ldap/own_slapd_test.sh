#!/usr/bin/env bash
# README's lines for a slapd of one's own, against a private slapd configured as Debian's
# package configures a new one (cn=config made from /usr/share/slapd/slapd.init.ldif, the
# suffix o=O), in a folder of its own, on a free loopback port and a socket in that folder.
# The package's rules give root's SASL EXTERNAL identity cn=config; here they give it to the
# user who runs the test, which is the same rule for another identity. The test loads the
# shipped schema through cn=config and the sample's entries with a password file, runs the
# command bound with that password: refused (-904) over ldap://127.0.0.1 on the free port,
# which any local user could hold (README's line uses 389, which only the system may), then
# over the socket in the folder, which only its owner can put a socket in; then over ldapi://
# with SASL EXTERNAL: refused with -910 under the package's rules, synchronized once the
# access rule that README.md shows is added. Each run's whole output and status are compared,
# and what the server holds afterwards.
#
#   own_slapd_test.sh DSVALCPY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
dsvalcpy=$1
script_name=own_slapd_test.sh
# shellcheck source-path=SCRIPTDIR source=servers/lib.sh
. "$here/servers/lib.sh"

init=/usr/share/slapd/slapd.init.ldif
[ -f "$init" ] || skip "no $init (the slapd package)"

dir=$(make_run_dir dsvalcpy-own-slapd)
pid=
pid_start=
cleanup() {
  if [ -n "$pid" ]; then stop_process "$pid" "$pid_start"; fi
  rm -rf "$dir"
}
trap cleanup EXIT

passed=0
failed=0
expect() {  # expect WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected:\n%s\n  got:\n%s\n' "$1" "$2" "$3"
  fi
}

# The package's configuration, with its placeholders filled as its postinst fills them and
# its paths moved into the folder.
me="gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
mkdir "$dir/slapd.d" "$dir/data"
random_password "$dir/admin.password"
sed -e "s|@SUFFIX@|o=O|g" -e "s|@PASSWORD@|$(slappasswd -T "$dir/admin.password")|g" \
  -e "s|/var/run/slapd|$dir|g" -e "s|/var/lib/ldap|$dir/data|g" \
  -e "s|gidNumber=0+uidNumber=0,cn=peercred,cn=external,cn=auth|$me|g" "$init" >"$dir/init.ldif"
slapadd -F "$dir/slapd.d" -b cn=config -l "$dir/init.ldif" >"$dir/slapadd.log" 2>&1 ||
  fail "slapadd refused the package's configuration: $(cat "$dir/slapadd.log")"

ldapi=$(ldapi_uri_for "$dir/ldapi")
for ((attempt = 0; attempt < 20; attempt++)); do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  if slapd -F "$dir/slapd.d" -h "ldap://127.0.0.1:$port/ $ldapi" >>"$dir/slapd.log" 2>&1; then
    break
  fi
  port=
done
[ -n "$port" ] || fail "slapd did not start: $(cat "$dir/slapd.log")"
wait_until 100 test -s "$dir/slapd.pid" || fail "slapd wrote no process id"
pid=$(cat "$dir/slapd.pid")
pid_start=$(proc_start_time "$pid") || fail "slapd is gone"
wait_until 100 ldapsearch -x -H "$ldapi" -b "" -s base -LLL namingContexts ||
  fail "slapd does not answer"

# README: the schema through cn=config, the entries as the administrator with a password file.
ldapadd -Q -Y EXTERNAL -H "$ldapi" -f "$root/ldap/schema/dsvalcpy.ldif" >/dev/null
ldapadd -x -H "ldap://127.0.0.1:$port" -D cn=admin,o=O -y "$dir/admin.password" \
  -f "$root/examples/sample_tree.ldif" >/dev/null

run() {  # run SETTING=VALUE... -- ARGUMENTS...: sets OUT and STATUS
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  STATUS=0
  OUT=$(env "${settings[@]}" "$dsvalcpy" "$@") || STATUS=$?
}
values() {  # values DN ATTRIBUTE
  ldapsearch -x -H "$ldapi" -LLL -o ldif-wrap=no -b "$1" -s base "(objectClass=*)" "$2" |
    grep -i "^$2:" || true
}

run DSVALCPY_TREE="ldap://127.0.0.1:$port/o=O" DSVALCPY_BIND_DN=cn=admin,o=O \
  DSVALCPY_BIND_PASSWORD_FILE="$dir/admin.password" -- .Tamsk.OU.O .Velder.OU.O Title
expect "password bind to a port from 1024 on: output" "
NWCallsInit returned FFFFFC78" "$OUT"
expect "password bind to a port from 1024 on: status" 1 "$STATUS"
expect "password bind to a port from 1024 on: Velder's titles" "title: Trainee" \
  "$(values cn=Velder,ou=OU,o=O title)"

run DSVALCPY_TREE="$ldapi/o=O" DSVALCPY_BIND_DN=cn=admin,o=O \
  DSVALCPY_BIND_PASSWORD_FILE="$dir/admin.password" -- .Tamsk.OU.O .Velder.OU.O Title
expect "password bind: output" 'Success! Synchronized: .Tamsk.OU.O "title" -> .Velder.OU.O' "$OUT"
expect "password bind: status" 0 "$STATUS"
expect "password bind: Velder's titles" "title: Engineer
title: Team Lead" "$(values cn=Velder,ou=OU,o=O title)"

run DSVALCPY_TREE="$ldapi/o=O" -- Pollex Rudmer "Telephone Number"
expect "EXTERNAL, the package's rules: output" "Error! Rudmer -NWDSModifyObject returned -910." "$OUT"
expect "EXTERNAL, the package's rules: status" 1 "$STATUS"
expect "EXTERNAL, the package's rules: Rudmer unchanged" "telephoneNumber: +1 555 0199" \
  "$(values cn=Rudmer,o=O telephoneNumber)"

# The rule as README.md gives it, for the uid and gid of this user instead of 1000.
rule=$(sed -n "/^    ldapmodify -Y EXTERNAL -H ldapi:\/\/\/ <<'EOF'$/,/^    EOF$/p" "$root/README.md" |
  sed '1d;$d;s/^    //')
[ -n "$rule" ] || fail "README.md shows no access rule for SASL EXTERNAL"
printf '%s\n' "${rule//gidNumber=1000+uidNumber=1000,cn=peercred,cn=external,cn=auth/$me}" |
  ldapmodify -Q -Y EXTERNAL -H "$ldapi" >/dev/null

run DSVALCPY_TREE="$ldapi/o=O" -- Pollex Rudmer "Telephone Number"
expect "EXTERNAL, with the rule: output" 'Success! Synchronized: Pollex "telephoneNumber" -> Rudmer' "$OUT"
expect "EXTERNAL, with the rule: status" 0 "$STATUS"
expect "EXTERNAL, with the rule: Rudmer's numbers" "$(values cn=Pollex,o=O telephoneNumber)" \
  "$(values cn=Rudmer,o=O telephoneNumber)"
run DSVALCPY_TREE="$ldapi/o=O" -- Caddow Glimmerby "Login Script"
expect "EXTERNAL, a login script: output" 'Success! Synchronized: Caddow "loginScript" -> Glimmerby' "$OUT"
expect "EXTERNAL, a login script: Glimmerby's" "$(values cn=Caddow,o=O loginScript)" \
  "$(values cn=Glimmerby,o=O loginScript)"
# The rule ends in "by * break": everyone else keeps the package's rules (anonymous reads).
expect "anonymous reads still" "title: Engineer
title: Team Lead" "$(values cn=Velder,ou=OU,o=O title)"

echo "own slapd: $passed passed, $failed failed"
((failed == 0 && passed > 0))
