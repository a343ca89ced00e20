#!/usr/bin/env bash
# A private directory server for the LDAP tests, run as a plain background process in a
# folder of its own: back_mdb with the suffix o=O, the core, cosine and inetorgperson schemas
# and the project's login-script schema, listening on an ldapi socket in that folder and on a
# free loopback port. It never touches the machine's own server, its port or its socket.
#
#   slapd_fixture.sh start STATE                     a server loaded with sample.ldif, and
#                                                    with example.ldif in a second database,
#                                                    suffix dc=example,dc=org
#   slapd_fixture.sh start STATE provider            the same, offering syncrepl
#   slapd_fixture.sh start STATE consumer PROVIDER   an empty server replicating PROVIDER's
#   slapd_fixture.sh start STATE limited             the sample behind a size limit of 0:
#                                                    every search of it but the
#                                                    administrator's is cut short
#   slapd_fixture.sh start STATE witness             like the first, logging every connection
#                                                    and operation to LOG (the state's key)
#   slapd_fixture.sh start STATE anonymous           like the first, where an anonymous client
#                                                    over TCP may write what the process's user
#                                                    may write over the socket: for a client
#                                                    that has no local socket (the Windows
#                                                    build)
#   slapd_fixture.sh start STATE tls                 the sample, also over TLS: ldaps:// on
#                                                    the next port, StartTLS on the first, with
#                                                    a certificate for localhost signed by a CA
#                                                    of the folder's own (CA_FILE)
#   slapd_fixture.sh reset STATE [LDIF]              back to sample.ldif, or emptied and
#                                                    loaded with LDIF's entries instead
#   slapd_fixture.sh reset-example STATE             dc=example,dc=org back to example.ldif
#   slapd_fixture.sh stop STATE                      stops the server by its process id
#
# STATE is a file of KEY=VALUE lines that the tests read: URIs, the admin's DN and password
# file, the process id and the folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
schemas=/etc/ldap/schema
# The login-script schema that the project ships (and installs to share/dsvalcpy/).
shipped_schema=$(cd "$here/../../ldap/schema" && pwd)/dsvalcpy.schema
suffix="o=O"
admin_dn="cn=admin,o=O"
# The standalone server's second tree, named as sites name theirs after their domain.
example_suffix="dc=example,dc=org"
example_admin_dn="cn=admin,dc=example,dc=org"

# The environment's LDAP client settings must not redirect the tools used here; slapd and
# slappasswd live in sbin, which a user's PATH may lack.
export LDAPNOINIT=1
export PATH="$PATH:/usr/sbin:/sbin"

fail() {
  echo "slapd_fixture: $*" >&2
  exit 1
}

state_value() {  # state_value STATE KEY
  sed -n "s/^$2=//p" "$1"
}

# An ldapi URI names its socket path with every '/' written as %2F.
ldapi_uri_for() {
  printf 'ldapi://%s' "$(printf '%s' "$1" | sed 's|%|%25|g; s|/|%2F|g')"
}

# Bounded polling: the server answers within a moment of its start, and the replica within
# a moment of the provider's change; the bound only keeps a broken setup from hanging.
wait_until() {  # wait_until TRIES COMMAND...
  local tries=$1
  shift
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

answers() {  # answers LDAPI_URI
  ldapsearch -x -H "$1" -b "" -s base -LLL "(objectClass=*)" namingContexts
}

holds_sample() {  # holds_sample LDAPI_URI
  ldapsearch -Q -Y EXTERNAL -H "$1" -b "cn=Glimmerby,$suffix" -s base -LLL "(objectClass=*)" cn |
    grep -q '^cn: Glimmerby$'
}

# The administrator (the rootdn) passes every access rule, also for the suffix's own entry.
# Each database has its own; both have the same password.
as_admin() {  # as_admin STATE TOOL ARGUMENTS...
  as_admin_of "$admin_dn" "$@"
}

as_admin_of() {  # as_admin_of ADMIN_DN STATE TOOL ARGUMENTS...
  local dn=$1 state=$2 tool=$3
  shift 3
  "$tool" -x -H "$(state_value "$state" LDAPI_URI)" -D "$dn" \
    -y "$(state_value "$state" ADMIN_PASSWORD_FILE)" "$@"
}

load_entries() {  # load_entries STATE [LDIF]: sample.ldif unless LDIF is given
  as_admin "$1" ldapadd -f "${2:-$here/sample.ldif}" >/dev/null
}

write_config() {  # write_config DIR ROLE PROVIDER_STATE
  local dir=$1 role=$2 provider_state=$3
  local peer writer
  peer="gidNumber=$(id -g)+uidNumber=$(id -u),cn=peercred,cn=external,cn=auth"
  # Who writes what the tests' client writes: the process's user over the socket, or, for a
  # client without one, anyone.
  writer="dn.exact=\"$peer\""
  if [ "$role" = anonymous ]; then writer="anonymous"; fi
  {
    echo "include \"$schemas/core.schema\""
    echo "include \"$schemas/cosine.schema\""
    echo "include \"$schemas/inetorgperson.schema\""
    echo "include \"$shipped_schema\""
    if [ "$role" = anonymous ]; then echo "allow update_anon"; fi
    if [ "$role" = tls ]; then
      echo "TLSCACertificateFile \"$dir/ca.pem\""
      echo "TLSCertificateFile \"$dir/server.pem\""
      echo "TLSCertificateKeyFile \"$dir/server.key\""
    fi
    echo "pidfile \"$dir/slapd.pid\""
    echo "argsfile \"$dir/slapd.args\""
    echo "modulepath /usr/lib/ldap"
    echo "moduleload back_mdb"
    if [ "$role" = provider ]; then echo "moduleload syncprov"; fi
    echo "database mdb"
    echo "maxsize 67108864"
    echo "suffix \"$suffix\""
    echo "rootdn \"$admin_dn\""
    echo "rootpw $(slappasswd -T "$dir/admin.password")"
    echo "directory \"$dir/data\""
    # A server's limit cutting every answer: the tests' way to see a read cut short.
    if [ "$role" = limited ]; then echo "sizelimit 0"; fi
    echo "index objectClass eq"
    if [ "$role" != standalone ] && [ "$role" != anonymous ]; then
      echo "index entryCSN,entryUUID eq"
    fi
    echo "access to attrs=userPassword by self write by anonymous auth by * none"
    # Sealed's login script may be emptied, but no content may be written into it: the
    # tests' way to make the server refuse a stream write.
    echo "access to dn.exact=\"cn=Sealed,$suffix\" attrs=loginScript val.regex=\"^\$\"" \
      "by $writer write by * read"
    echo "access to dn.exact=\"cn=Sealed,$suffix\" attrs=loginScript" \
      "by $writer =rscxz by * read"
    write_access "$role" "$peer"
    if [ "$role" = provider ]; then echo "overlay syncprov"; fi
    if [ "$role" = standalone ] || [ "$role" = anonymous ]; then
      write_example_database "$dir" "$peer" "$role"
    fi
    if [ "$role" = consumer ]; then
      local provider_uri provider_password
      provider_uri=$(state_value "$provider_state" LDAP_URI)
      provider_password=$(cat "$(state_value "$provider_state" ADMIN_PASSWORD_FILE)")
      echo "syncrepl rid=001 provider=$provider_uri bindmethod=simple" \
        "binddn=\"$admin_dn\" credentials=$provider_password searchbase=\"$suffix\"" \
        "type=refreshAndPersist retry=\"1 +\""
    fi
  } >"$dir/slapd.conf"
}

# A CA of the server's own and a certificate for localhost (its name only, no address) that
# the CA signed, as tests/ldap/servers/tls_slapd.sh makes them for its host name.
make_certificates() {  # make_certificates DIR
  local dir=$1
  command -v openssl >/dev/null || fail "openssl is not installed"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" -subj "/CN=dsvalcpy test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
    -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=localhost" 2>/dev/null
  printf '%s\n' "subjectAltName=DNS:localhost" "extendedKeyUsage=serverAuth" \
    "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -days 2 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
  openssl x509 -in "$dir/ca.pem" -outform DER -out "$dir/ca.der"
  openssl x509 -in "$dir/server.pem" -outform DER -out "$dir/server.der"
}

# The rights to everything else: the process's user over the socket manages it, bound users
# write, anyone reads; a server of the anonymous role lets anyone write too.
write_access() {  # write_access ROLE PEER
  if [ "$1" = anonymous ]; then
    echo "access to * by dn.exact=\"$2\" manage by * write"
  else
    echo "access to * by dn.exact=\"$2\" manage by users write by * read"
  fi
}

# The second tree's database, after the first's lines (its overlays and replication included):
# the same rights, its own administrator with the same password.
write_example_database() {  # write_example_database DIR PEER ROLE
  local dir=$1 peer=$2 role=$3
  mkdir -p "$dir/example-data"
  echo "database mdb"
  echo "maxsize 16777216"
  echo "suffix \"$example_suffix\""
  echo "rootdn \"$example_admin_dn\""
  echo "rootpw $(slappasswd -T "$dir/admin.password")"
  echo "directory \"$dir/example-data\""
  echo "index objectClass eq"
  echo "access to attrs=userPassword by self write by anonymous auth by * none"
  write_access "$role" "$peer"
}

start() {  # start STATE [ROLE [PROVIDER_STATE]]
  local state=$1 role=${2:-standalone} provider_state=${3:-}
  case $role in
    standalone | provider | limited | witness | anonymous | tls) ;;
    consumer) [ -f "$provider_state" ] || fail "no provider state at $provider_state" ;;
    *) fail "unknown role $role" ;;
  esac
  # A server left by an interrupted earlier run goes first.
  if [ -f "$state" ]; then stop "$state"; fi

  # The socket path must fit a socket address (108 bytes); a long TMPDIR falls back to /tmp.
  local base=${TMPDIR:-/tmp}
  if [ ${#base} -gt 60 ]; then base=/tmp; fi
  local dir
  dir=$(mktemp -d "$base/dsvalcpy-slapd.XXXXXX")
  mkdir "$dir/data"
  (umask 077 && head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' >"$dir/admin.password")
  if [ "$role" = tls ]; then make_certificates "$dir"; fi
  write_config "$dir" "$role" "$provider_state"

  local ldapi port urls started=
  ldapi=$(ldapi_uri_for "$dir/ldapi")
  # A port that another process holds makes slapd exit at once; then another is tried.
  for ((attempt = 0; attempt < 20; attempt++)); do
    port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
    urls="ldap://127.0.0.1:$port/ $ldapi"
    if [ "$role" = tls ]; then urls="ldaps://127.0.0.1:$((port + 1))/ $urls"; fi
    if [ "$role" = witness ]; then
      # A daemon writes its statistics only to syslog; in the foreground they go to the log.
      if start_logging "$dir" "$urls" "$ldapi"; then
        started=yes
        break
      fi
    elif slapd -f "$dir/slapd.conf" -h "$urls" -s 0 \
      >>"$dir/slapd.log" 2>&1; then
      started=yes
      break
    fi
  done
  [ -n "$started" ] || fail "slapd did not start; see $dir/slapd.log"
  wait_until 100 test -s "$dir/slapd.pid" || fail "slapd wrote no process id"
  local pid
  pid=$(cat "$dir/slapd.pid")
  {
    echo "DIR=$dir"
    echo "PID=$pid"
    echo "PORT=$port"
    echo "LDAP_URI=ldap://127.0.0.1:$port"
    echo "LDAPI_URI=$ldapi"
    if [ "$role" = tls ]; then
      echo "LDAPS_URI=ldaps://localhost:$((port + 1))"
      echo "CA_FILE=$dir/ca.pem"
      echo "CA_DER_FILE=$dir/ca.der"
      echo "SERVER_DER_FILE=$dir/server.der"
    fi
    echo "SUFFIX=$suffix"
    if [ "$role" = standalone ] || [ "$role" = anonymous ]; then
      echo "EXAMPLE_SUFFIX=$example_suffix"
    fi
    echo "ADMIN_DN=$admin_dn"
    echo "ADMIN_PASSWORD_FILE=$dir/admin.password"
    echo "LOG=$dir/slapd.log"
  } >"$state"
  wait_until 100 answers "$ldapi" || fail "slapd does not answer on $ldapi"

  case $role in
    standalone | anonymous)
      load_entries "$state"
      load_example "$state"
      ;;
    provider | limited | witness | tls) load_entries "$state" ;;
    consumer) wait_until 200 holds_sample "$ldapi" || fail "the consumer did not replicate" ;;
  esac
}

# Starts slapd in the foreground, in the background of this script, with its statistics
# (connections, binds, operations) in DIR/slapd.log; succeeds once it answers, fails when it
# exits first (its port was taken) or does not answer.
start_logging() {  # start_logging DIR URLS LDAPI_URI
  local dir=$1 urls=$2 ldapi=$3
  slapd -f "$dir/slapd.conf" -h "$urls" -d stats </dev/null >>"$dir/slapd.log" 2>&1 &
  local child=$!
  for ((i = 0; i < 100; i++)); do
    if ! kill -0 "$child" 2>/dev/null; then return 1; fi
    if answers "$ldapi" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  kill -KILL "$child" 2>/dev/null || true
  return 1
}

reset() {  # reset STATE [LDIF]
  local deleted=0
  as_admin "$1" ldapdelete -r "$suffix" >/dev/null 2>&1 || deleted=$?
  # 32: the suffix entry was not there.
  if [ "$deleted" -ne 0 ] && [ "$deleted" -ne 32 ]; then fail "cannot empty the server ($deleted)"; fi
  load_entries "$1" "${2:-}"
}

load_example() {  # load_example STATE
  as_admin_of "$example_admin_dn" "$1" ldapadd -f "$here/example.ldif" >/dev/null
}

reset_example() {  # reset_example STATE
  [ -n "$(state_value "$1" EXAMPLE_SUFFIX)" ] || fail "this server holds no $example_suffix"
  local deleted=0
  as_admin_of "$example_admin_dn" "$1" ldapdelete -r "$example_suffix" >/dev/null 2>&1 ||
    deleted=$?
  if [ "$deleted" -ne 0 ] && [ "$deleted" -ne 32 ]; then fail "cannot empty $example_suffix ($deleted)"; fi
  load_example "$1"
}

stop() {  # stop STATE
  local state=$1
  [ -f "$state" ] || return 0
  local dir pid
  dir=$(state_value "$state" DIR)
  pid=$(state_value "$state" PID)
  # Only the server started on this folder's configuration is stopped.
  if [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] &&
    tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF "$dir/slapd.conf"; then
    kill -TERM "$pid" 2>/dev/null || true
    if ! wait_until 100 sh -c "! kill -0 $pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
  fi
  case $dir in
    */dsvalcpy-slapd.*) rm -rf "$dir" ;;
  esac
  rm -f "$state"
}

command=${1:-}
shift || true
case $command in
  start) start "$@" ;;
  reset) reset "$@" ;;
  reset-example) reset_example "$@" ;;
  stop) stop "$@" ;;
  *) fail "usage: slapd_fixture.sh start|reset|reset-example|stop STATE ..." ;;
esac
