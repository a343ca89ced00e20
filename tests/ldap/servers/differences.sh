#!/usr/bin/env bash
# Starts each private server in turn and prints its answers to the requests in which the
# servers differ: the root DSE's controls, how an entry names its structural class, how a
# large multi-valued attribute comes back, and the result codes of the refusals that the
# LDAP tree must map. It changes only the server's own fresh copy.
#
#   differences.sh [slapd] [samba] [dirsrv]     (all three when none is named)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script_name=differences.sh
# shellcheck source=lib.sh
. "$here/lib.sh"

work=$(mktemp -d)
# At the end every server still running is stopped by its own script, and the folder goes.
stop_all() {
  local s
  for s in "$work"/*.state; do [ -f "$s" ] && "$(cat "$s.script")" stop "$s" 2>/dev/null; done
  rm -rf "$work"
}
trap stop_all EXIT

# ldap TOOL ARGUMENTS...: as the server's administrator, over its TLS or local URI.
ldap() {
  local tool=$1
  shift
  case $server in
    samba) LDAPCONF=$LDAP_CONF "$here/samba_dc.sh" exec "$state" env -u LDAPNOINIT \
      "$tool" -o ldif-wrap=no -x -H "$LDAPS_URI" -D "$ADMIN_DN" -y "$ADMIN_PASSWORD_FILE" "$@" ;;
    slapd) LDAPCONF=$LDAP_CONF "$here/tls_slapd.sh" exec "$state" env -u LDAPNOINIT \
      "$tool" -o ldif-wrap=no -x -H "$LDAPS_URI" -D "$ADMIN_DN" -y "$ADMIN_PASSWORD_FILE" "$@" ;;
    dirsrv) "$tool" -o ldif-wrap=no -x -H "$LDAP_URI" -D "$ADMIN_DN" -y "$ADMIN_PASSWORD_FILE" "$@" ;;
  esac
}

# result LABEL LDIF [CONTROL...]: the result code and message of one modify.
result() {
  local label=$1 ldif=$2 status=0 out
  shift 2
  local controls=()
  for c in "$@"; do controls+=(-e "$c"); done
  out=$(printf '%s\n' "$ldif" | ldap ldapmodify "${controls[@]}" 2>&1) || status=$?
  printf '  %-44s %s  %s\n' "$label" "$status" \
    "$(printf '%s' "$out" | grep -v -e '^modifying' -e '^$' | tr '\n' ' ' | cut -c1-110)"
}

controls() {
  local dse
  dse=$(ldap ldapsearch -b "" -s base -LLL "(objectClass=*)" supportedControl)
  local oid name
  for oid in 1.3.6.1.1.13.2 1.3.6.1.1.13.1 1.3.6.1.1.12 1.2.840.113556.1.4.1413; do
    case $oid in
      1.3.6.1.1.13.2) name="post-read" ;;
      1.3.6.1.1.13.1) name="pre-read" ;;
      1.3.6.1.1.12) name="assertion" ;;
      *) name="permissive modify" ;;
    esac
    if grep -q "^supportedControl: $oid\$" <<<"$dse"; then
      echo "  supportedControl $oid ($name): listed"
    else
      echo "  supportedControl $oid ($name): not listed"
    fi
  done
  echo "  all: $(grep '^supportedControl:' <<<"$dse" | cut -d' ' -f2 | sort -u | tr '\n' ' ')"
}

classes() {  # classes DN...
  local dn
  for dn in "$@"; do
    echo "  $dn: structuralObjectClass = $(ldap ldapsearch -b "$dn" -s base -LLL \
      "(objectClass=*)" structuralObjectClass | sed -n 's/^structuralObjectClass: //p' |
      tr '\n' ' ')"
  done
}

ranges() {  # ranges GROUP_DN
  local request
  for request in member 'member;range=0-1499' 'member;range=1500-*' 'member;range=0-*'; do
    echo "  request $request: $(ldap ldapsearch -b "$1" -s base -LLL "(objectClass=*)" \
      "$request" | sed -n 's/^\(member[^:]*\): .*/\1/p' | sort | uniq -c | sed 's/^ *//' |
      tr '\n' ' ')"
  done
}

probe_slapd() {
  local p="cn=Pollex,o=O"
  controls
  classes "$p" "cn=Printer,ou=OU,o=O"
  result "duplicate value add (telephoneNumber)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: telephoneNumber"$'\n'"telephoneNumber: +1 555 0100"
  result "the same with permissive modify" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: telephoneNumber"$'\n'"telephoneNumber: +1 555 0100" \
    '1.2.840.113556.1.4.1413'
  result "remove a required attribute (sn)" "dn: $p"$'\n'"changetype: modify"$'\n'"delete: sn"
  result "undefined attribute type" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: noSuchAttribute"$'\n'"noSuchAttribute: x"
  result "failing assertion (critical)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"replace: title"$'\n'"title: T" '!assert=(cn=Nobody)'
  result "post-read entryCSN" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"replace: title"$'\n'"title: T" 'postread=entryCSN'
}

probe_dirsrv() {
  local p="cn=Pollex,o=O"
  controls
  classes "$p" "cn=Grpsrc,o=O"
  ranges "cn=Biggrp,o=O"
  result "duplicate value add (telephoneNumber)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: telephoneNumber"$'\n'"telephoneNumber: +1 555 0100"
  result "the same with permissive modify" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: telephoneNumber"$'\n'"telephoneNumber: +1 555 0100" \
    '1.2.840.113556.1.4.1413'
  result "duplicate member add (groupOfNames)" \
    "dn: cn=Grpsrc,o=O"$'\n'"changetype: modify"$'\n'"add: member"$'\n'"member: cn=Tamsk,ou=OU,o=O"
  result "remove a required attribute (sn)" "dn: $p"$'\n'"changetype: modify"$'\n'"delete: sn"
  result "remove a required attribute (member)" \
    "dn: cn=Grpdst,o=O"$'\n'"changetype: modify"$'\n'"delete: member"
  result "undefined attribute type" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: noSuchAttribute"$'\n'"noSuchAttribute: x"
  result "failing assertion (critical)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"replace: title"$'\n'"title: T" '!assert=(cn=Nobody)'
  result "failing assertion (not critical)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"replace: title"$'\n'"title: T" 'assert=(cn=Nobody)'
  result "post-read modifyTimestamp" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"replace: title"$'\n'"title: T" \
    'postread=modifyTimestamp,entryCSN,nsUniqueId'
}

probe_samba() {
  local users="CN=Users,$SUFFIX" p
  p="CN=Pollex,$users"
  controls
  classes "CN=Tamsk,$users" "CN=Grpsrc,$users" "CN=Printer,$users"
  ranges "CN=Biggrp,$users"
  result "duplicate value add (otherTelephone)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: otherTelephone"$'\n'"otherTelephone: +1 555 0101"
  result "the same with permissive modify" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: otherTelephone"$'\n'"otherTelephone: +1 555 0101" \
    '1.2.840.113556.1.4.1413'
  result "duplicate member add (group)" \
    "dn: CN=Grpsrc,$users"$'\n'"changetype: modify"$'\n'"add: member"$'\n'"member: CN=Tamsk,$users"
  result "the same with permissive modify" \
    "dn: CN=Grpsrc,$users"$'\n'"changetype: modify"$'\n'"add: member"$'\n'"member: CN=Tamsk,$users" \
    '1.2.840.113556.1.4.1413'
  result "second value of a one-value attribute (title)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: title"$'\n'"title: A"$'\n'"title: B"
  result "remove a required attribute (sAMAccountName)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"delete: sAMAccountName"
  result "remove a required attribute (objectSid)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"delete: objectSid"
  result "undefined attribute type" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"add: noSuchAttribute"$'\n'"noSuchAttribute: x"
  result "modify of a missing object" \
    "dn: CN=Nobody,$users"$'\n'"changetype: modify"$'\n'"replace: title"$'\n'"title: T"
  result "failing assertion (critical)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"replace: title"$'\n'"title: T" '!assert=(cn=Nobody)'
  result "post-read (critical)" \
    "dn: $p"$'\n'"changetype: modify"$'\n'"replace: title"$'\n'"title: T" '!postread=whenChanged'
}

servers=("$@")
((${#servers[@]})) || servers=(slapd samba dirsrv)
for server in "${servers[@]}"; do
  state=$work/$server.state
  case $server in
    slapd) script=$here/tls_slapd.sh; args=(trusted) ;;
    samba) script=$here/samba_dc.sh; args=() ;;
    dirsrv) script=$here/dirsrv.sh; args=() ;;
    *) fail "unknown server $server" ;;
  esac
  echo "$script" >"$state.script"
  status=0
  "$script" start "$state" "${args[@]}" >/dev/null 2>"$work/start.err" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$server: not started ($status): $(tail -1 "$work/start.err")"
    continue
  fi
  eval "$(sed -n 's/^\([A-Z_]*\)=\(.*\)$/\1='"'"'\2'"'"'/p' "$state")"
  echo "$server:"
  "probe_$server"
  "$script" stop "$state" 2>/dev/null
done
