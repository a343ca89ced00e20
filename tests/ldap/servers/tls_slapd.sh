#!/usr/bin/env bash
# A private slapd reached over TLS by a host name, inside a network and mount namespace of
# its own: the only interface there is the namespace's loopback, holding 127.0.0.1 and
# 192.0.2.1, and /etc/hosts there maps ldap.dsvalcpy.test to 192.0.2.1, so a client in the
# namespace connects to a non-loopback address by name, as it would to a real directory.
# The CA and the server certificates are made at start with openssl. The data is
# tests/ldap/sample.ldif under o=O, loaded with slapadd before the server starts, so the
# server's log holds only what the clients did.
#
#   tls_slapd.sh start STATE VARIANT   starts one server; prints the state
#   tls_slapd.sh stop STATE            stops it by process id, removes its folder
#   tls_slapd.sh exec STATE CMD...     runs CMD inside the server's namespaces
#   tls_slapd.sh binds STATE           the log's simple binds with a DN (not anonymous)
#   tls_slapd.sh clear-log STATE       empties the log
#   tls_slapd.sh reset STATE           back to sample.ldif, the log emptied
#
# VARIANT:
#   trusted     ldaps:// and ldap:// (StartTLS offered), certificate for the host name,
#               signed by the CA in CA_FILE
#   wrong-name  the same, but the certificate names other.dsvalcpy.test
#   self-signed the same, but the certificate signs itself; CA_FILE does not trust it
#   starttls    only ldap://, StartTLS offered with the trusted certificate
#   plain       only ldap://, no TLS at all
#
# The state (KEY=VALUE lines): LDAPS_URI, LDAP_URI (by host name), LDAPI_URI (the socket in
# the folder, reachable from outside the namespace too), HOST, ADDRESS, CA_FILE, SUFFIX,
# ADMIN_DN, ADMIN_PASSWORD_FILE, LOG, PID and PID_START (slapd), NS_PID and NS_START (the
# namespace's holder), DIR, VARIANT, LDAP_CONF (a client settings file trusting CA_FILE,
# for LDAPCONF; libldap reads LDAPCONF and LDAPTLS_* only when LDAPNOINIT is unset). Status 77: this machine cannot make namespaces.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script_name=tls_slapd.sh
# shellcheck source=lib.sh
. "$here/lib.sh"

ldap_dir=$(cd "$here/.." && pwd)
# The login-script schema the package ships.
schema_file=$(cd "$here/../../../ldap/schema" && pwd)/dsvalcpy.schema
readonly ldap_dir
readonly schemas=/etc/ldap/schema
readonly suffix="o=O"
readonly admin_dn="cn=admin,o=O"
readonly host=ldap.dsvalcpy.test
readonly other_host=other.dsvalcpy.test

make_certificates() {  # make_certificates DIR VARIANT
  local dir=$1 variant=$2 name=$host
  command -v openssl >/dev/null || skip "openssl is not installed"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" -subj "/CN=dsvalcpy test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  case $variant in
    plain) return 0 ;;
    wrong-name) name=$other_host ;;
  esac
  if [ "$variant" = self-signed ]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
      -keyout "$dir/server.key" -out "$dir/server.pem" -subj "/CN=$name" \
      -addext "subjectAltName=DNS:$name" -addext "extendedKeyUsage=serverAuth" 2>/dev/null
    return 0
  fi
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=$name" 2>/dev/null
  printf '%s\n' "subjectAltName=DNS:$name" "extendedKeyUsage=serverAuth" \
    "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
}

write_config() {  # write_config DIR VARIANT
  local dir=$1 variant=$2
  local peer
  peer="gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
  {
    echo "include \"$schemas/core.schema\""
    echo "include \"$schemas/cosine.schema\""
    echo "include \"$schemas/inetorgperson.schema\""
    echo "include \"$schema_file\""
    echo "pidfile \"$dir/slapd.pid\""
    echo "argsfile \"$dir/slapd.args\""
    if [ "$variant" != plain ]; then
      echo "TLSCACertificateFile \"$dir/ca.pem\""
      echo "TLSCertificateFile \"$dir/server.pem\""
      echo "TLSCertificateKeyFile \"$dir/server.key\""
    fi
    echo "modulepath /usr/lib/ldap"
    echo "moduleload back_mdb"
    echo "database mdb"
    echo "maxsize 67108864"
    echo "suffix \"$suffix\""
    echo "rootdn \"$admin_dn\""
    echo "rootpw $(slappasswd -T "$dir/admin.password")"
    echo "directory \"$dir/data\""
    echo "index objectClass eq"
    echo "access to attrs=userPassword by self write by anonymous auth by * none"
    echo "access to * by dn.exact=\"$peer\" manage by users write by * read"
  } >"$dir/slapd.conf"
}

listeners() {  # listeners DIR VARIANT
  local uris
  uris="ldap://$NS_ADDRESS/ ldap://127.0.0.1/ $(ldapi_uri_for "$1/ldapi")"
  case $2 in
    trusted | wrong-name | self-signed) uris="ldaps://$NS_ADDRESS/ ldaps://127.0.0.1/ $uris" ;;
  esac
  echo "$uris"
}

answers() {  # answers LDAPI_URI
  ldapsearch -x -H "$1" -b "" -s base -LLL "(objectClass=*)" namingContexts
}

start() {  # start STATE VARIANT
  local state=$1 variant=${2:-}
  case $variant in
    trusted | wrong-name | self-signed | starttls | plain) ;;
    *) fail "unknown variant '$variant' (trusted, wrong-name, self-signed, starttls, plain)" ;;
  esac
  if [ -f "$state" ]; then stop "$state"; fi
  skip_state=$state
  require_namespaces

  local t0 dir
  t0=$(now)
  dir=$(make_run_dir dsvalcpy-tls)
  mkdir "$dir/data"
  random_password "$dir/admin.password"
  make_certificates "$dir" "$variant"
  write_config "$dir" "$variant"
  slapadd -q -f "$dir/slapd.conf" -l "$ldap_dir/sample.ldif" >"$dir/slapadd.log" 2>&1 ||
    fail "slapadd: $(cat "$dir/slapadd.log")"
  # A client settings file for LDAPCONF (libldap reads it only without LDAPNOINIT).
  printf '%s\n' "TLS_CACERT $dir/ca.pem" "TLS_REQCERT demand" >"$dir/ldap.conf"
  printf '%s\n' "127.0.0.1 localhost" "$NS_ADDRESS $host ldap" >"$dir/hosts"
  # No name server: a name the hosts file lacks fails at once instead of leaving.
  : >"$dir/resolv.conf"
  start_namespace "$dir"

  # -d keeps slapd in the foreground, logging each operation (stats) to its log file.
  setsid nsenter -t "$NS_PID" -n -m -- slapd -d stats -f "$dir/slapd.conf" \
    -h "$(listeners "$dir" "$variant")" </dev/null >>"$dir/slapd.log" 2>&1 &
  local pid=$! pid_start
  pid_start=$(proc_start_time "$pid") || fail "slapd exited at once: $(cat "$dir/slapd.log")"
  local ldapi
  ldapi=$(ldapi_uri_for "$dir/ldapi")
  {
    echo "DIR=$dir"
    echo "VARIANT=$variant"
    echo "PID=$pid"
    echo "PID_START=$pid_start"
    echo "NS_PID=$NS_PID"
    echo "NS_START=$NS_START"
    echo "HOST=$host"
    echo "ADDRESS=$NS_ADDRESS"
    case $variant in
      trusted | wrong-name | self-signed) echo "LDAPS_URI=ldaps://$host" ;;
    esac
    echo "LDAP_URI=ldap://$host"
    echo "LDAPI_URI=$ldapi"
    echo "CA_FILE=$dir/ca.pem"
    echo "LDAP_CONF=$dir/ldap.conf"
    echo "SUFFIX=$suffix"
    echo "ADMIN_DN=$admin_dn"
    echo "ADMIN_PASSWORD_FILE=$dir/admin.password"
    echo "LOG=$dir/slapd.log"
  } >"$state"
  wait_until 100 answers "$ldapi" || fail "slapd does not answer; see $dir/slapd.log"
  # The log starts with the server's start-up lines and the check above; a test sees only
  # its own traffic.
  : >"$dir/slapd.log"
  cat "$state"
  echo "started in $(elapsed "$t0") s" >&2
}

stop() {  # stop STATE
  stop_server "$1" '*/dsvalcpy-tls.*'
}

# Only the rootdn may remove the suffix entry itself; its binds go to the log, which is then
# emptied, so a test after a reset sees its own traffic only.
reset() {  # reset STATE
  local state=$1 deleted=0
  local admin=(-x -H "$(state_value "$state" LDAPI_URI)" -D "$admin_dn"
    -y "$(state_value "$state" ADMIN_PASSWORD_FILE)")
  ldapdelete "${admin[@]}" -r "$suffix" >/dev/null 2>&1 || deleted=$?
  if [ "$deleted" -ne 0 ] && [ "$deleted" -ne 32 ]; then fail "cannot empty the server ($deleted)"; fi
  ldapadd "${admin[@]}" -f "$ldap_dir/sample.ldif" >/dev/null
  : >"$(state_value "$state" LOG)"
}

command=${1:-}
shift || true
case $command in
  start) start "$@" ;;
  stop) stop "$@" ;;
  exec)
    state=${1:?state file}
    shift
    in_namespace "$state" "$@"
    ;;
  binds) grep -E ' BIND dn="[^"]+" method=128$' "$(state_value "${1:?state file}" LOG)" || true ;;
  clear-log) : >"$(state_value "${1:?state file}" LOG)" ;;
  reset) reset "$@" ;;
  *) fail "usage: tls_slapd.sh start STATE VARIANT | stop | exec | binds | clear-log | reset" ;;
esac
