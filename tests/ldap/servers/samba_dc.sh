#!/usr/bin/env bash
# A private Samba AD DC for the LDAP tests, inside a network and mount namespace of its own
# (its only interface is the namespace's loopback with 127.0.0.1 and 192.0.2.1; /etc/hosts
# there maps dc1.dsvalcpy.test to 192.0.2.1 and /etc/resolv.conf names no server). Only the
# LDAP service runs, so nothing tries to update a DNS server.
#
# Provisioning takes about ten seconds, so a provisioned, loaded and once-started domain
# (its TLS keys are made at the first start) is kept per machine under CACHE_ROOT and each
# start copies it into a folder of its own.
#
#   samba_dc.sh prepare               makes the cached domain when it is missing or stale
#   samba_dc.sh start STATE           copies the cache, starts the DC; prints the state
#   samba_dc.sh stop STATE            stops it by process id, removes its folder
#   samba_dc.sh exec STATE CMD...     runs CMD inside the DC's namespaces
#   samba_dc.sh binds STATE           the log's lines for simple binds that reached the DC
#   samba_dc.sh clear-log STATE       empties the log
#
# The domain: realm DSVALCPY.TEST, base DC=DSVALCPY,DC=TEST, RFC 2307 attributes on. Under
# CN=Users: the users Tamsk, Velder, SourceObj, DestObj, Pollex, Rudmer (with the sample's
# titles, descriptions, telephone numbers and jpegPhoto bytes), the contact Printer, the
# groups Grpsrc (Tamsk, Velder), Grpdst (Pollex) and Biggrp, whose 1650 members are the
# contacts CN=Member0000..Member1649,OU=Many (more than the 1500 values of one range).
#
# The state (KEY=VALUE lines): LDAPS_URI, LDAP_URI, HOST, ADDRESS, CA_FILE (the DC's own
# CA), LDAP_CONF (client settings trusting it), SUFFIX, ADMIN_DN, ADMIN_PASSWORD_FILE, LOG,
# PID and PID_START (the DC's root process; it renames itself, so it is known by these),
# NS_PID and NS_START, DIR, SMB_CONF. Status 77: no namespaces or no Samba packages here.
#
# CACHE_ROOT is $DSVALCPY_TEST_CACHE, or /var/cache/dsvalcpy-tests.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script_name=samba_dc.sh
# shellcheck source=lib.sh
. "$here/lib.sh"

readonly realm=DSVALCPY.TEST
readonly domain=DSVALCPY
readonly host_name=dc1
readonly host=dc1.dsvalcpy.test
readonly suffix=DC=DSVALCPY,DC=TEST
readonly users=CN=Users,$suffix
readonly admin_dn=CN=Administrator,$users
readonly big_group_size=1650
readonly cache_root=${DSVALCPY_TEST_CACHE:-/var/cache/dsvalcpy-tests}

require_packages() {
  local tool
  skip_when_server_packages_skipped
  for tool in samba samba-tool ldbadd ldbmodify; do
    command -v "$tool" >/dev/null ||
      skip "$tool is not installed (tests/ldap/servers/install_packages.sh installs it)"
  done
  [ -d /usr/share/samba/setup/ad-schema ] ||
    skip "samba-ad-provision is not installed (tests/ldap/servers/install_packages.sh)"
}

# The cache is made again when this script or the Samba version changes.
cache_dir() {
  local key
  key=$({ cat "$0"; samba --version; } | sha256sum | cut -c1-16)
  echo "$cache_root/samba-dc-$key"
}

namespace_files() {  # namespace_files DIR
  printf '%s\n' "127.0.0.1 localhost" "$NS_ADDRESS $host $host_name" >"$1/hosts"
  : >"$1/resolv.conf"
}

# Settings that keep every file, socket and log of the DC in its folder and its listeners
# on the namespace's two addresses; the auth audit lines at level 3 show each bind.
local_settings() {  # local_settings DC_DIR
  local d=$1
  printf '\t%s\n' \
    "log file = $d/log/log.%m" \
    "pid directory = $d/run" \
    "ncalrpc dir = $d/run/ncalrpc" \
    "winbindd socket directory = $d/run/winbindd" \
    "ntp signd socket directory = $d/run/ntp_signd" \
    "interfaces = 127.0.0.1 $NS_ADDRESS" \
    "bind interfaces only = yes" \
    "server services = ldap" \
    "log level = 1 auth_audit:3"
}

sample_changes() {  # the sample's attributes, as one LDIF for ldbmodify
  cat <<LDIF
dn: CN=Tamsk,$users
changetype: modify
replace: title
title: Engineer
-
replace: jpegPhoto
jpegPhoto:: AAH/DQpBAP8=

dn: CN=Velder,$users
changetype: modify
replace: title
title: Clerk
-
replace: description
description: Keeps the records
-
replace: jpegPhoto
jpegPhoto:: b2xkIGJhZGdl

dn: CN=SourceObj,$users
changetype: modify
replace: description
description: The source of the first example

dn: CN=DestObj,$users
changetype: modify
replace: description
description: The destination of the first example

dn: CN=Pollex,$users
changetype: modify
replace: telephoneNumber
telephoneNumber: +1 555 0100
-
replace: otherTelephone
otherTelephone: +1 555 0101
otherTelephone: +1 555 0102
otherTelephone: +1 555 0103

dn: CN=Rudmer,$users
changetype: modify
replace: telephoneNumber
telephoneNumber: +1 555 0199
-
replace: otherTelephone
otherTelephone: +1 555 0198

LDIF
}

# Contacts need no account, password or SID, so 1650 of them and the group that lists
# them all go in as one ldbadd (about five seconds) instead of 1650 samba-tool calls.
big_group() {
  local i
  printf 'dn: OU=Many,%s\nobjectClass: organizationalUnit\nou: Many\n\n' "$suffix"
  for ((i = 0; i < big_group_size; i++)); do
    printf 'dn: CN=Member%04d,OU=Many,%s\nobjectClass: contact\n\n' "$i" "$suffix"
  done
  printf 'dn: CN=Printer,%s\nobjectClass: contact\ndescription: A device, not a user\n\n' "$users"
  printf 'dn: CN=Biggrp,%s\nobjectClass: group\nsAMAccountName: Biggrp\n' "$users"
  for ((i = 0; i < big_group_size; i++)); do
    printf 'member: CN=Member%04d,OU=Many,%s\n' "$i" "$suffix"
  done
}

# Starts samba for DC_DIR in the current namespace records (NS_PID), sets SAMBA_PID.
launch() {  # launch DC_DIR LOG
  setsid nsenter -t "$NS_PID" -n -m -- samba -i -M single -s "$1/etc/smb.conf" \
    --option="server services=ldap" </dev/null >>"$2" 2>&1 9>&- &
  SAMBA_PID=$!
}

answers_ldaps() {  # answers_ldaps CA_FILE
  nsenter -t "$NS_PID" -n -m -- env -u LDAPNOINIT LDAPTLS_CACERT="$1" ldapsearch -x -H "ldaps://$host" -b "" -s base -LLL \
    "(objectClass=*)" dnsHostName
}

prepare() {
  require_namespaces
  require_packages
  local cache
  cache=$(cache_dir)
  claim_cache "$cache" "$cache_root" samba-dc || return 0

  local t0 build dc
  t0=$(now)
  build=$(mktemp -d "$cache_root/samba-dc.build.XXXXXX")
  dc=$build/dc
  mkdir "$dc"
  namespace_files "$build"
  start_namespace "$build"
  FIRST_PID='' FIRST_START=''
  # A failed build leaves no process behind.
  trap 'stop_process "$FIRST_PID" "$FIRST_START"; stop_process "$NS_PID" "$NS_START"' EXIT
  local ns="nsenter -t $NS_PID -n -m --"
  random_password "$build/admin.password"
  # AD wants upper and lower case letters and a digit in every password.
  (umask 077 && printf 'Aa1-%s' "$(cat "$build/admin.password")" >"$build/admin.password.new")
  mv "$build/admin.password.new" "$build/admin.password"
  $ns samba-tool domain provision --realm="$realm" --domain="$domain" --server-role=dc \
    --dns-backend=NONE --use-rfc2307 --host-name="$host_name" --host-ip="$NS_ADDRESS" \
    --adminpass="$(cat "$build/admin.password")" --targetdir="$dc" >"$build/provision.log" 2>&1 ||
    fail "provisioning failed; see $build/provision.log"
  local provisioned
  provisioned=$(elapsed "$t0")
  # The settings go right after [global], before the shares.
  local_settings "$dc" >"$build/local.conf"
  sed -i "/^\[global\]/r $build/local.conf" "$dc/etc/smb.conf"
  sed -i '/^\tserver services = s3fs/d; /^\tlog file = \/var\/log/d' "$dc/etc/smb.conf"
  mkdir -p "$dc/log" "$dc/run"

  local user conf=$dc/etc/smb.conf
  for user in Tamsk Velder SourceObj DestObj Pollex Rudmer; do
    $ns samba-tool user create "$user" --random-password -s "$conf" >>"$build/populate.log" 2>&1 ||
      fail "cannot make user $user; see $build/populate.log"
  done
  {
    $ns samba-tool group add Grpsrc -s "$conf" &&
      $ns samba-tool group add Grpdst -s "$conf" &&
      $ns samba-tool group addmembers Grpsrc Tamsk,Velder -s "$conf" &&
      $ns samba-tool group addmembers Grpdst Pollex -s "$conf"
  } >>"$build/populate.log" 2>&1 || fail "cannot make the groups; see $build/populate.log"
  sample_changes >"$build/sample.ldif"
  $ns ldbmodify -H "$dc/private/sam.ldb" "$build/sample.ldif" >>"$build/populate.log" 2>&1 ||
    fail "cannot load the sample; see $build/populate.log"
  big_group >"$build/big_group.ldif"
  $ns ldbadd -H "$dc/private/sam.ldb" "$build/big_group.ldif" >>"$build/populate.log" 2>&1 ||
    fail "cannot load the big group; see $build/populate.log"
  local populated
  populated=$(elapsed "$t0")

  # The first start makes the TLS keys; the cache keeps them, so later starts are quick.
  launch "$dc" "$build/first-start.log"
  FIRST_PID=$SAMBA_PID
  FIRST_START=$(proc_start_time "$FIRST_PID") || fail "samba exited at once"
  wait_until 600 answers_ldaps "$dc/private/tls/ca.pem" ||
    fail "the new DC does not answer over ldaps; see $build/first-start.log"
  stop_process "$FIRST_PID" "$FIRST_START"
  stop_process "$NS_PID" "$NS_START"
  trap - EXIT
  rm -f "$dc"/run/*.pid
  : >"$build/dc/log/log.samba" 2>/dev/null || true
  echo "$dc" >"$build/cached-path"
  # Domains made by earlier versions of this script or of Samba are of no further use.
  local stale
  for stale in "$cache_root"/samba-dc-*; do
    [ -d "$stale" ] && [ "$stale" != "$cache" ] && rm -rf "$stale"
  done
  mv "$build" "$cache"
  unlock_cache
  echo "prepared $cache: provisioned in $provisioned s, loaded by $populated s," \
    "ready by $(elapsed "$t0") s" >&2
}

start() {  # start STATE
  local state=$1
  if [ -f "$state" ]; then stop "$state"; fi
  skip_state=$state
  require_packages
  require_namespaces
  prepare
  local t0 cache dir old
  t0=$(now)
  cache=$(cache_dir)
  dir=$(make_run_dir dsvalcpy-samba)
  cp -a "$cache/dc" "$dir/dc"
  cp "$cache/admin.password" "$dir/admin.password"
  old=$(cat "$cache/cached-path")
  # The paths in smb.conf are the only absolute ones; the database names its partitions
  # relative to its own file.
  sed -i "s|$old|$dir/dc|g" "$dir/dc/etc/smb.conf"
  namespace_files "$dir"
  printf '%s\n' "TLS_CACERT $dir/dc/private/tls/ca.pem" "TLS_REQCERT demand" >"$dir/ldap.conf"
  start_namespace "$dir"
  launch "$dir/dc" "$dir/samba.log"
  local pid=$SAMBA_PID pid_start
  pid_start=$(proc_start_time "$pid") || fail "samba exited at once: $(cat "$dir/samba.log")"
  {
    echo "DIR=$dir"
    echo "PID=$pid"
    echo "PID_START=$pid_start"
    echo "NS_PID=$NS_PID"
    echo "NS_START=$NS_START"
    echo "HOST=$host"
    echo "ADDRESS=$NS_ADDRESS"
    echo "LDAPS_URI=ldaps://$host"
    echo "LDAP_URI=ldap://$host"
    echo "CA_FILE=$dir/dc/private/tls/ca.pem"
    echo "LDAP_CONF=$dir/ldap.conf"
    echo "SUFFIX=$suffix"
    echo "ADMIN_DN=$admin_dn"
    echo "ADMIN_PASSWORD_FILE=$dir/admin.password"
    echo "LOG=$dir/samba.log"
    echo "SMB_CONF=$dir/dc/etc/smb.conf"
  } >"$state"
  wait_until 300 answers_ldaps "$dir/dc/private/tls/ca.pem" ||
    fail "the DC does not answer over ldaps; see $dir/samba.log"
  : >"$dir/samba.log"
  cat "$state"
  echo "started in $(elapsed "$t0") s" >&2
}

stop() {  # stop STATE
  stop_server "$1" '*/dsvalcpy-samba.*'
}

command=${1:-}
shift || true
case $command in
  prepare) prepare ;;
  start) start "$@" ;;
  stop) stop "$@" ;;
  exec)
    state=${1:?state file}
    shift
    in_namespace "$state" "$@"
    ;;
  binds) grep -E 'Auth: \[LDAP,simple bind' "$(state_value "${1:?state file}" LOG)" || true ;;
  clear-log) : >"$(state_value "${1:?state file}" LOG)" ;;
  *) fail "usage: samba_dc.sh prepare | start STATE | stop STATE | exec STATE CMD... | binds | clear-log" ;;
esac
