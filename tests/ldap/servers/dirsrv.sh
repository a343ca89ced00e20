#!/usr/bin/env bash
# A private 389 Directory Server for the LDAP tests, run as root without systemd from a
# folder of its own, listening on a free loopback port and on an ldapi socket in that
# folder. The data is tests/ldap/sample.ldif under o=O (its suffix entry carrying the access
# rules this server needs), the login-script schema of ldap/schema/dsvalcpy.schema turned
# into this server's LDIF form, and three groupOfNames entries: Grpsrc (Tamsk, Velder),
# Grpdst (Pollex) and Biggrp with 1650 members cn=Member0000..Member1649,ou=Many,o=O.
#
# dscreate needs about ten seconds, so a created, loaded and stopped instance is kept per
# machine under CACHE_ROOT and each start copies it into a folder of its own.
#
#   dirsrv.sh prepare             makes the cached instance when it is missing or stale
#   dirsrv.sh start STATE         copies the cache, starts the server; prints the state
#   dirsrv.sh stop STATE          stops it by process id, removes its folder
#   dirsrv.sh binds STATE         the access log's simple binds with a DN (not anonymous)
#   dirsrv.sh clear-log STATE     empties the access log
#
# The state (KEY=VALUE lines): LDAP_URI, LDAPI_URI (SASL EXTERNAL there is the Directory
# Manager), PORT, SUFFIX, ADMIN_DN, ADMIN_PASSWORD_FILE, LOG (the access log), PID and
# PID_START, DIR. Status 77: 389-ds-base is not installed, or this is not root.
#
# CACHE_ROOT is $DSVALCPY_TEST_CACHE, or /var/cache/dsvalcpy-tests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script_name=dirsrv.sh
# shellcheck source=lib.sh
. "$here/lib.sh"

ldap_dir=$(cd "$here/.." && pwd)
# The login-script schema the package ships.
schema_file=$(cd "$here/../../../ldap/schema" && pwd)/dsvalcpy.schema
readonly ldap_dir
readonly instance=dsvalcpy
readonly suffix="o=O"
readonly admin_dn="cn=Directory Manager"
readonly big_group_size=1650
readonly cache_root=${DSVALCPY_TEST_CACHE:-/var/cache/dsvalcpy-tests}

require_packages() {
  local tool
  skip_when_server_packages_skipped
  # The instance is made for the user root, and its cache lives in a folder of root's.
  [ "$(id -u)" -eq 0 ] || skip "389 Directory Server runs here as root only (this is uid $(id -u))"
  for tool in ns-slapd dscreate; do
    command -v "$tool" >/dev/null ||
      skip "$tool is not installed (tests/ldap/servers/install_packages.sh installs 389-ds-base)"
  done
  [ -f /usr/share/dirsrv/inf/defaults.inf ] || skip "no /usr/share/dirsrv/inf/defaults.inf"
}

cache_dir() {
  local key
  key=$({ cat "$0" "$ldap_dir/sample.ldif" "$schema_file"
    dpkg-query -W -f='${Version}' 389-ds-base; } | sha256sum | cut -c1-16)
  echo "$cache_root/dirsrv-$key"
}

conf_dir() { echo "$1/etc/dirsrv/slapd-$instance"; }
pid_file() { echo "$1/run/slapd-$instance.pid"; }
socket_of() { echo "$1/run/slapd-$instance.socket"; }

# The system's defaults with every path that setup or the server writes moved into PREFIX,
# and root as the server's user: dscreate reads PREFIX/share/dirsrv/inf/defaults.inf when
# PREFIX is set. The programs, plugins and system schema stay where the package put them.
write_defaults() {  # write_defaults PREFIX
  local p=$1
  mkdir -p "$p/share/dirsrv/inf" "$p/etc/dirsrv" "$p/tmp" "$p/run" "$p/lock"
  cp -a /etc/dirsrv/config /etc/dirsrv/schema "$p/etc/dirsrv/"
  sed -e "s#^with_systemd = .*#with_systemd = 0#" \
    -e "s#^sysconf_dir = .*#sysconf_dir = $p/etc#" \
    -e "s#^initconfig_dir = .*#initconfig_dir = $p/etc/default#" \
    -e "s#^config_dir = .*#config_dir = $p/etc/dirsrv/slapd-{instance_name}#" \
    -e "s#^local_state_dir = .*#local_state_dir = $p/var#" \
    -e "s#^run_dir = .*#run_dir = $p/run#" \
    -e "s#^ldapi = .*#ldapi = $p/run/slapd-{instance_name}.socket#" \
    -e "s#^pid_file = .*#pid_file = $p/run/slapd-{instance_name}.pid#" \
    -e "s#^tmpfiles_d = .*#tmpfiles_d = $p/etc/tmpfiles.d#" \
    -e "s#^tmp_dir = .*#tmp_dir = $p/tmp#" \
    -e "s#^user = .*#user = root#" -e "s#^group = .*#group = root#" \
    -e "s#^schema_dir = .*#schema_dir = $p/etc/dirsrv/slapd-{instance_name}/schema#" \
    -e "s#^cert_dir = .*#cert_dir = $p/etc/dirsrv/slapd-{instance_name}#" \
    -e "s#^lock_dir = .*#lock_dir = $p/lock/slapd-{instance_name}#" \
    -e "s#^log_dir = .*#log_dir = $p/log/slapd-{instance_name}#" \
    -e "s#^\(access_log\|audit_log\|error_log\|security_log\) = /var/log/dirsrv/#\1 = $p/log/#" \
    -e "s#^db_dir = .*#db_dir = $p/db/slapd-{instance_name}#" \
    -e "s#^db_home_dir = .*#db_home_dir = $p/db/slapd-{instance_name}#" \
    -e "s#^backup_dir = .*#backup_dir = $p/bak/slapd-{instance_name}#" \
    -e "s#^ldif_dir = .*#ldif_dir = $p/ldif/slapd-{instance_name}#" \
    /usr/share/dirsrv/inf/defaults.inf >"$p/share/dirsrv/inf/defaults.inf"
  if grep -v '^;' "$p/share/dirsrv/inf/defaults.inf" | grep ' = /' | grep -v -F " = $p/" |
    grep -v -E ' = /usr(/|$)'; then
    fail "a writable path of defaults.inf was not moved into $p"
  fi
}

# port = 0: setup listens on no network port; it talks to its server over ldapi only.
write_instance_file() {  # write_instance_file FILE PASSWORD_FILE
  cat >"$1" <<INF
[general]
config_version = 2
full_machine_name = localhost
strict_host_checking = False
start = False
selinux = False
systemd = False
[slapd]
instance_name = $instance
root_dn = $admin_dn
root_password = $(cat "$2")
port = 0
self_sign_cert = False
user = root
group = root
[backend-userroot]
suffix = $suffix
sample_entries = no
INF
}

# The slapd schema file as this server's schema LDIF: one attributeTypes or objectClasses
# value per definition, continuation lines joined.
schema_ldif() {
  echo "dn: cn=schema"
  awk '
    /^#/ || /^[ \t]*$/ { next }
    /^[ \t]/ { sub(/^[ \t]+/, ""); line = line " " $0; next }
    { if (line != "") print line; line = $0 }
    END { if (line != "") print line }' "$schema_file" |
    sed -e 's/^attributetype /attributeTypes: /I' -e 's/^objectclass /objectClasses: /I'
}

# The sample, with access rules on its suffix entry: anyone reads (but no password), any
# bound user writes. (The Directory Manager passes every rule, as slapd's rootdn does.)
sample_ldif() {
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
    /(^|\n)dn: o=O\n/ {
      $0 = $0 "\naci: (targetattr!=\"userPassword\")(version 3.0; acl \"anyone reads\"; allow (read, search, compare) userdn=\"ldap:///anyone\";)"
      $0 = $0 "\naci: (targetattr=\"*\")(version 3.0; acl \"users write\"; allow (write) userdn=\"ldap:///all\";)"
    }
    { print }' "$ldap_dir/sample.ldif"
}

groups_ldif() {
  local i
  printf 'dn: ou=Many,%s\nobjectClass: organizationalUnit\nou: Many\n\n' "$suffix"
  for ((i = 0; i < big_group_size; i++)); do
    printf 'dn: cn=Member%04d,ou=Many,%s\nobjectClass: device\ncn: Member%04d\n\n' "$i" "$suffix" "$i"
  done
  printf 'dn: cn=Grpsrc,%s\nobjectClass: groupOfNames\ncn: Grpsrc\n' "$suffix"
  printf 'member: cn=Tamsk,ou=OU,%s\nmember: cn=Velder,ou=OU,%s\n\n' "$suffix" "$suffix"
  printf 'dn: cn=Grpdst,%s\nobjectClass: groupOfNames\ncn: Grpdst\nmember: cn=Pollex,%s\n\n' \
    "$suffix" "$suffix"
  printf 'dn: cn=Biggrp,%s\nobjectClass: groupOfNames\ncn: Biggrp\n' "$suffix"
  for ((i = 0; i < big_group_size; i++)); do
    printf 'member: cn=Member%04d,ou=Many,%s\n' "$i" "$suffix"
  done
}

# Edits cn=config in dse.ldif (the server must be stopped): the port, loopback only, and
# an access log written at once, so a test sees a bind as soon as it is answered.
set_listener() {  # set_listener PREFIX PORT
  local dse
  dse=$(conf_dir "$1")/dse.ldif
  sed -i -e '/^nsslapd-listenhost:/d' -e '/^nsslapd-accesslog-logbuffering:/d' \
    -e "s/^nsslapd-port: .*/nsslapd-port: $2\nnsslapd-listenhost: 127.0.0.1\nnsslapd-accesslog-logbuffering: off/" \
    "$dse"
  grep -q "^nsslapd-port: $2\$" "$dse" || fail "no nsslapd-port in $dse"
}

# Starts ns-slapd (it detaches); PID and PID_START are the detached server's.
launch() {  # launch PREFIX LOG
  local p=$1
  rm -f "$(pid_file "$p")"
  ns-slapd -D "$(conf_dir "$p")" -i "$(pid_file "$p")" </dev/null >>"$2" 2>&1 9>&- || return 1
  wait_until 100 test -s "$(pid_file "$p")" || return 1
  PID=$(cat "$(pid_file "$p")")
  PID_START=$(proc_start_time "$PID")
}

answers() {  # answers LDAPI_URI
  ldapsearch -Q -Y EXTERNAL -H "$1" -b "" -s base -LLL "(objectClass=*)" namingContexts
}

prepare() {
  require_packages
  local cache
  cache=$(cache_dir)
  claim_cache "$cache" "$cache_root" dirsrv || return 0

  local t0 build p
  t0=$(now)
  build=$(mktemp -d "$cache_root/dirsrv.build.XXXXXX")
  p=$build/p
  random_password "$build/admin.password"
  write_defaults "$p"
  write_instance_file "$build/instance.inf" "$build/admin.password"
  PREFIX=$p dscreate from-file "$build/instance.inf" >"$build/dscreate.log" 2>&1 ||
    fail "dscreate failed; see $build/dscreate.log"
  rm -f "$build/instance.inf"
  local created
  created=$(elapsed "$t0")
  schema_ldif >"$(conf_dir "$p")/schema/98dsvalcpy.ldif"
  # A loopback port for the loading run only; every start sets its own.
  set_listener "$p" 0
  launch "$p" "$build/first-start.log" || fail "ns-slapd did not start; see $build"
  # A failed load leaves no server running.
  trap 'stop_process "$PID" "$PID_START" 300' EXIT
  local ldapi
  ldapi=$(ldapi_uri_for "$(socket_of "$p")")
  wait_until 100 answers "$ldapi" || fail "the new server does not answer on $ldapi"
  # Setup may make the suffix entry with rules of its own; the sample's replaces it.
  local deleted=0
  ldapdelete -Q -Y EXTERNAL -H "$ldapi" "$suffix" >>"$build/load.log" 2>&1 || deleted=$?
  if [ "$deleted" -ne 0 ] && [ "$deleted" -ne 32 ]; then
    fail "cannot remove the suffix entry; see $build/load.log"
  fi
  { sample_ldif; groups_ldif; } >"$build/data.ldif"
  ldapadd -Q -Y EXTERNAL -H "$ldapi" -f "$build/data.ldif" >>"$build/load.log" 2>&1 ||
    fail "cannot load the sample; see $build/load.log"
  stop_process "$PID" "$PID_START" 300
  trap - EXIT
  # The database environment's region files name the folder; they are made again at start.
  rm -f "$p/db/slapd-$instance"/__db.* "$p/run"/*
  : >"$p/log/slapd-$instance/access"
  echo "$p" >"$build/cached-path"
  local stale
  for stale in "$cache_root"/dirsrv-*; do
    [ -d "$stale" ] && [ "$stale" != "$cache" ] && rm -rf "$stale"
  done
  mv "$build" "$cache"
  unlock_cache
  echo "prepared $cache: dscreate took $created s, ready by $(elapsed "$t0") s" >&2
}

start() {  # start STATE
  local state=$1
  if [ -f "$state" ]; then stop "$state"; fi
  skip_state=$state
  require_packages
  prepare
  local t0 cache dir old p file
  t0=$(now)
  cache=$(cache_dir)
  dir=$(make_run_dir dsvalcpy-dirsrv)
  p=$dir/p
  cp -a "$cache/p" "$p"
  cp "$cache/admin.password" "$dir/admin.password"
  old=$(cat "$cache/cached-path")
  # The configuration's text files hold the folder's absolute path.
  while IFS= read -r file; do
    sed -i "s|$old|$p|g" "$file"
  done < <(grep -rl --binary-files=without-match -F "$old" "$p")

  local port attempt started=
  for ((attempt = 0; attempt < 20; attempt++)); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    set_listener "$p" "$port"
    if launch "$p" "$dir/ns-slapd.log"; then
      started=yes
      break
    fi
  done
  [ -n "$started" ] || fail "ns-slapd did not start; see $p/log/slapd-$instance/errors"
  local ldapi
  ldapi=$(ldapi_uri_for "$(socket_of "$p")")
  {
    echo "DIR=$dir"
    echo "PID=$PID"
    echo "PID_START=$PID_START"
    echo "PORT=$port"
    echo "LDAP_URI=ldap://127.0.0.1:$port"
    echo "LDAPI_URI=$ldapi"
    echo "SUFFIX=$suffix"
    echo "ADMIN_DN=$admin_dn"
    echo "ADMIN_PASSWORD_FILE=$dir/admin.password"
    echo "LOG=$p/log/slapd-$instance/access"
  } >"$state"
  wait_until 100 answers "$ldapi" || fail "ns-slapd does not answer on $ldapi"
  : >"$p/log/slapd-$instance/access"
  cat "$state"
  echo "started in $(elapsed "$t0") s" >&2
}

stop() {  # stop STATE
  stop_server "$1" '*/dsvalcpy-dirsrv.*' 300
}

command=${1:-}
shift || true
case $command in
  prepare) prepare ;;
  start) start "$@" ;;
  stop) stop "$@" ;;
  binds) grep -E ' BIND dn="[^"]+" method=128 ' "$(state_value "${1:?state file}" LOG)" || true ;;
  clear-log) : >"$(state_value "${1:?state file}" LOG)" ;;
  *) fail "usage: dirsrv.sh prepare | start STATE | stop STATE | binds STATE | clear-log STATE" ;;
esac
