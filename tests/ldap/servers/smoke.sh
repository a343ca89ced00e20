#!/usr/bin/env bash
# Starts each private server, talks to it once the way a test would (inside its namespace
# where it has one), checks what its log shows, stops it and checks that it is gone.
# Prints one line per check and "N passed, N failed" at the end; the status is 1 when a
# check failed. A server that this machine cannot run (status 77 from its script) is
# reported as skipped, with the script's reason.
#
#   smoke.sh [slapd] [samba] [dirsrv]     (all three when none is named)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script_name=smoke.sh
# shellcheck source=lib.sh
. "$here/lib.sh"
set +e

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

check() {  # check NAME COMMAND...
  local name=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    passed=$((passed + 1))
    echo "pass: $name"
  else
    failed=$((failed + 1))
    echo "FAIL: $name"
    sed 's/^/    /' "$work/check.out" | head -5
  fi
}

# Starts SCRIPT with ARGS on STATE; 0 started, 77 skipped (reason printed), 1 failed.
start_server() {  # start_server LABEL STATE SCRIPT ARGS...
  local label=$1 state=$2 script=$3 status=0 t0
  shift 3
  t0=$(now)
  "$script" start "$state" "$@" >"$work/start.out" 2>"$work/start.err" || status=$?
  if [ "$status" -eq 77 ]; then
    echo "skip: $label: $(grep -m1 'skipped' "$work/start.err")"
    return 77
  fi
  if [ "$status" -ne 0 ]; then
    failed=$((failed + 1))
    echo "FAIL: $label starts"
    sed 's/^/    /' "$work/start.err" | tail -5
    return 1
  fi
  passed=$((passed + 1))
  echo "pass: $label starts ($(elapsed "$t0") s; $(grep -E 'prepared|started' "$work/start.err" | tr '\n' ' '))"
  return 0
}

stop_server() {  # stop_server LABEL STATE SCRIPT
  local label=$1 state=$2 script=$3 t0 pid start ns_pid ns_start dir
  pid=$(state_value "$state" PID)
  start=$(state_value "$state" PID_START)
  ns_pid=$(state_value "$state" NS_PID)
  ns_start=$(state_value "$state" NS_START)
  dir=$(state_value "$state" DIR)
  t0=$(now)
  "$script" stop "$state" 2>/dev/null
  local took
  took=$(elapsed "$t0")
  check "$label stops ($took s): server, namespace and folder gone" \
    eval "! is_running '$pid' '$start' && { [ -z '$ns_pid' ] || ! is_running '$ns_pid' '$ns_start'; } && [ ! -e '$dir' ]"
}

# The output of COMMAND must equal TEXT.
says() {  # says TEXT COMMAND...
  local want=$1 got
  shift
  got=$("$@" 2>&1) || { echo "status $?: $got"; return 1; }
  [ "$got" = "$want" ] || { echo "got: $got"; return 1; }
}

fails() {  # fails COMMAND...: the command must end with a non-zero status
  if "$@"; then echo "succeeded"; return 1; fi
  return 0
}

binds_are() {  # binds_are SCRIPT STATE COUNT
  local n
  n=$("$1" binds "$2" | wc -l)
  [ "$n" -eq "$3" ] || { echo "$n bind lines in the log, not $3"; "$1" binds "$2"; return 1; }
}

log_has_in_order() {  # log_has_in_order LOG PATTERN1 PATTERN2
  awk -v a="$2" -v b="$3" '$0 ~ a && !x { x = NR } $0 ~ b && x && NR > x { found = 1 }
    END { exit !found }' "$1" || { echo "no '$2' before '$3' in the log"; return 1; }
}

address_not_on_host() {
  ! ip -o addr show | grep -F " $NS_ADDRESS/"
}

# In the server's namespace, with the client settings of the state (its CA trusted).
tls_client() {  # tls_client SCRIPT STATE TOOL ARGS...
  local script=$1 state=$2
  shift 2
  LDAPCONF=$(state_value "$state" LDAP_CONF) "$script" exec "$state" env -u LDAPNOINIT "$@"
}

smoke_slapd() {
  local t=$here/tls_slapd.sh s=$work/slapd.state variant
  for variant in trusted wrong-name self-signed starttls plain; do
    start_server "slapd $variant" "$s" "$t" "$variant" || continue
    local dn pw
    dn=$(state_value "$s" ADMIN_DN)
    pw=$(state_value "$s" ADMIN_PASSWORD_FILE)
    case $variant in
      trusted)
        check "slapd trusted: ldaps bind by host name" says "dn:$dn" \
          tls_client "$t" "$s" ldapwhoami -x -H ldaps://ldap.dsvalcpy.test -D "$dn" -y "$pw"
        check "slapd trusted: the bind is in the log" binds_are "$t" "$s" 1
        check "slapd trusted: the client came from 192.0.2.1 to port 636" \
          grep -q 'ACCEPT from IP=192.0.2.1:[0-9]* (IP=192.0.2.1:636)' "$(state_value "$s" LOG)"
        check "slapd: 192.0.2.1 is not on the host" address_not_on_host
        ;;
      wrong-name | self-signed)
        check "slapd $variant: ldaps bind refused by the client" \
          fails tls_client "$t" "$s" ldapwhoami -x -H ldaps://ldap.dsvalcpy.test -D "$dn" -y "$pw"
        check "slapd $variant: StartTLS bind refused by the client" \
          fails tls_client "$t" "$s" ldapwhoami -x -ZZ -H ldap://ldap.dsvalcpy.test -D "$dn" -y "$pw"
        check "slapd $variant: no bind in the log" binds_are "$t" "$s" 0
        ;;
      starttls)
        check "slapd starttls: bind after StartTLS" says "dn:$dn" \
          tls_client "$t" "$s" ldapwhoami -x -ZZ -H ldap://ldap.dsvalcpy.test -D "$dn" -y "$pw"
        check "slapd starttls: StartTLS, then the bind, in the log" \
          log_has_in_order "$(state_value "$s" LOG)" ' STARTTLS$' ' BIND dn="[^"]+" method=128$'
        check "slapd starttls: no ldaps listener" \
          fails tls_client "$t" "$s" ldapwhoami -x -H ldaps://ldap.dsvalcpy.test -D "$dn" -y "$pw"
        ;;
      plain)
        check "slapd plain: StartTLS refused" \
          fails tls_client "$t" "$s" ldapwhoami -x -ZZ -H ldap://ldap.dsvalcpy.test -D "$dn" -y "$pw"
        check "slapd plain: anonymous search by host name" says "telephoneNumber: +1 555 0199" \
          sh -c "LDAPCONF=$(state_value "$s" LDAP_CONF) '$t' exec '$s' env -u LDAPNOINIT \
            ldapsearch -x -LLL -H ldap://ldap.dsvalcpy.test -b cn=Rudmer,o=O telephoneNumber |
            grep telephoneNumber"
        check "slapd plain: no bind in the log" binds_are "$t" "$s" 0
        ;;
    esac
    stop_server "slapd $variant" "$s" "$t"
  done
}

smoke_samba() {
  local t=$here/samba_dc.sh s=$work/samba.state
  start_server "samba" "$s" "$t" || return 0
  local dn pw base
  dn=$(state_value "$s" ADMIN_DN)
  pw=$(state_value "$s" ADMIN_PASSWORD_FILE)
  base=$(state_value "$s" SUFFIX)
  # The DC offers no Who am I? operation; reading the administrator's own entry shows the bind.
  check "samba: ldaps bind as the administrator, the DC's CA trusted" \
    says 'sAMAccountName: Administrator' sh -c \
    "LDAPCONF=$(state_value "$s" LDAP_CONF) '$t' exec '$s' env -u LDAPNOINIT ldapsearch -x -LLL \
      -H ldaps://dc1.dsvalcpy.test -D '$dn' -y '$pw' -b '$dn' -s base sAMAccountName |
      grep sAMAccountName"
  check "samba: the bind is in the log" binds_are "$t" "$s" 1
  check "samba: Biggrp's 1650 members, 1500 in the first range" says "1500" sh -c \
    "LDAPCONF=$(state_value "$s" LDAP_CONF) '$t' exec '$s' env -u LDAPNOINIT ldapsearch -x -LLL \
      -o ldif-wrap=no -H ldaps://dc1.dsvalcpy.test -D '$dn' -y '$pw' -b 'CN=Biggrp,CN=Users,$base' \
      -s base '(objectClass=*)' 'member;range=0-1499' | grep -c '^member;range=0-1499: '"
  check "samba: a plain-LDAP simple bind is refused (strong auth required)" \
    fails tls_client "$t" "$s" ldapwhoami -x -H ldap://dc1.dsvalcpy.test -D "$dn" -y "$pw"
  check "samba: 192.0.2.1 is not on the host" address_not_on_host
  stop_server "samba" "$s" "$t"
}

smoke_dirsrv() {
  local t=$here/dirsrv.sh s=$work/dirsrv.state
  start_server "dirsrv" "$s" "$t" || return 0
  local dn pw uri
  dn=$(state_value "$s" ADMIN_DN)
  pw=$(state_value "$s" ADMIN_PASSWORD_FILE)
  uri=$(state_value "$s" LDAP_URI)
  check "dirsrv: loopback bind as the Directory Manager" says "dn: cn=directory manager" \
    ldapwhoami -x -H "$uri" -D "$dn" -y "$pw"
  check "dirsrv: the bind is in the access log" binds_are "$t" "$s" 1
  check "dirsrv: the sample's login script, through the added schema" \
    says "loginScript:: TUFQIEg6PVNZUzoNCldSSVRFICJIZWxsbyIKRVhJVBoNCg==" sh -c \
    "ldapsearch -x -LLL -H '$uri' -b cn=Caddow,o=O loginScript | grep loginScript"
  check "dirsrv: listens on 127.0.0.1 only" \
    says "127.0.0.1:$(state_value "$s" PORT)" sh -c \
    "ss -ltnp | grep 'pid=$(state_value "$s" PID),' | awk '{print \$4}'"
  stop_server "dirsrv" "$s" "$t"
}

servers=("$@")
((${#servers[@]})) || servers=(slapd samba dirsrv)
t_all=$(now)
for server in "${servers[@]}"; do
  case $server in
    slapd | samba | dirsrv) "smoke_$server" ;;
    *) echo "unknown server $server" >&2; exit 2 ;;
  esac
done
echo "took $(elapsed "$t_all") s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
