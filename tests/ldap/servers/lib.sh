# shellcheck shell=bash
# Shared pieces of the private servers' scripts (sourced, not run): process identity by id
# and start time, bounded waits, and a private network and mount namespace held open by one
# sleeping process.
#
# A process is named by "PID START": START is field 22 of /proc/PID/stat (clock ticks after
# boot), so a process id that the kernel has handed to another process since is never
# signalled.

# The LDAP tools these scripts run ignore the machine's and the user's LDAP client settings;
# a command run in a namespace for the caller gets the caller's own setting back.
caller_ldapnoinit=${LDAPNOINIT-}
caller_has_ldapnoinit=${LDAPNOINIT+yes}
export LDAPNOINIT=1
export PATH="$PATH:/usr/sbin:/sbin"

# The status with which a script says that this machine cannot run the server at all (no
# namespaces, a package missing); CTest's SKIP_RETURN_CODE and the tests read it.
readonly SKIP_STATUS=77

fail() {
  echo "${script_name:-lib.sh}: $*" >&2
  exit 1
}

# A start that skips leaves its reason in the state file as SKIPPED=REASON (and nothing
# else), so the tests that need the server can skip saying why: CTest runs them even when
# their fixture's setup skipped.
skip() {
  echo "${script_name:-lib.sh}: skipped: $*" >&2
  if [ -n "${skip_state:-}" ]; then echo "SKIPPED=$*" >"$skip_state"; fi
  exit "$SKIP_STATUS"
}

# DSVALCPY_SKIP_SERVER_PACKAGES=1 (any value but empty or 0) leaves the Samba AD DC and 389
# Directory Server packages out: install_packages.sh installs none, and those servers skip.
server_packages_skipped() {
  case ${DSVALCPY_SKIP_SERVER_PACKAGES:-} in
    "" | 0) return 1 ;;
  esac
}

skip_when_server_packages_skipped() {
  if server_packages_skipped; then
    skip "DSVALCPY_SKIP_SERVER_PACKAGES=$DSVALCPY_SKIP_SERVER_PACKAGES: the test servers'" \
      "packages are left out (unset it to run this server)"
  fi
}

state_value() {  # state_value STATE KEY
  sed -n "s/^$2=//p" "$1"
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

# Field 22 of /proc/PID/stat; the command name (field 2) may hold spaces and parentheses,
# so the fields are counted after its last ')'.
proc_start_time() {  # proc_start_time PID
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # Fields from 3 on: state is the first, start time the twentieth. (Split on purpose.)
  # shellcheck disable=SC2086
  set -- $stat
  echo "${20}"
}

proc_state() {  # proc_state PID
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  echo "${stat%% *}"
}

# True while the process that was started as PID START is alive (a zombie counts as gone).
is_running() {  # is_running PID START
  local start state
  start=$(proc_start_time "$1") || return 1
  [ "$start" = "$2" ] || return 1
  state=$(proc_state "$1") || return 1
  [ "$state" != Z ] && [ "$state" != X ]
}

wait_until() {  # wait_until TENTHS COMMAND...
  local tries=$1 i
  shift
  for ((i = 0; i < tries; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Stops the process PID START: TERM, up to TENTHS tenths of a second, then KILL. Nothing
# is signalled when the id now names another process.
stop_process() {  # stop_process PID START [TENTHS]
  local pid=$1 start=$2 tenths=${3:-100}
  [ -n "$pid" ] && [ -n "$start" ] || return 0
  is_running "$pid" "$start" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  if ! wait_until "$tenths" eval "! is_running $pid $start"; then
    is_running "$pid" "$start" && kill -KILL "$pid" 2>/dev/null
    wait_until 50 eval "! is_running $pid $start" || true
  fi
}

# Stops the server a state file describes (its process, and its namespace holder when it has
# one), removes its run folder when the folder's name is one of these scripts' (PATTERN, a
# glob), and the state file. TENTHS bounds the wait for the server's own exit.
stop_server() {  # stop_server STATE PATTERN [TENTHS]
  local state=$1 pattern=$2 tenths=${3:-100}
  [ -f "$state" ] || return 0
  local t0 dir
  t0=$(now)
  dir=$(state_value "$state" DIR)
  stop_process "$(state_value "$state" PID)" "$(state_value "$state" PID_START)" "$tenths"
  stop_process "$(state_value "$state" NS_PID)" "$(state_value "$state" NS_START)"
  # The pattern is a glob on purpose.
  # shellcheck disable=SC2254
  case $dir in
    $pattern) rm -rf "$dir" ;;
  esac
  rm -f "$state"
  echo "stopped in $(elapsed "$t0") s" >&2
}

# Skips (status 77) when this process cannot make network and mount namespaces.
require_namespaces() {
  local reason
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  command -v nsenter >/dev/null || skip "nsenter (util-linux) is not installed"
  command -v ip >/dev/null || skip "ip (iproute2) is not installed"
  if ! reason=$(unshare --net --mount sh -c 'ip link set lo up' 2>&1); then
    skip "cannot make a network and mount namespace here (needs root or CAP_SYS_ADMIN): $reason"
  fi
}

# The private namespaces of one server: a network namespace whose only interface is its own
# loopback, holding 127.0.0.1 and the documentation address NS_ADDRESS (192.0.2.0/24, never
# routed anywhere), and a mount namespace in which DIR/hosts and DIR/resolv.conf are
# /etc/hosts and /etc/resolv.conf. A sleeping process holds both open; its id and start time
# go to the state as NS_PID and NS_START. Nothing in them can reach any other address.
readonly NS_ADDRESS=192.0.2.1

start_namespace() {  # start_namespace DIR
  local dir=$1
  [ -f "$dir/hosts" ] || fail "no $dir/hosts"
  [ -f "$dir/resolv.conf" ] || fail "no $dir/resolv.conf"
  # $1 and $2 are the inner shell's arguments, expanded there.
  # shellcheck disable=SC2016
  setsid unshare --net --mount --propagation private sh -c '
    set -e
    ip link set lo up
    ip addr add "$2/32" dev lo
    mount --bind "$1/hosts" /etc/hosts
    mount --bind "$1/resolv.conf" /etc/resolv.conf
    : >"$1/namespace.ready"
    exec sleep infinity' sh "$dir" "$NS_ADDRESS" </dev/null >"$dir/namespace.log" 2>&1 9>&- &
  NS_PID=$!
  wait_until 100 test -f "$dir/namespace.ready" ||
    fail "the namespace did not come up: $(cat "$dir/namespace.log")"
  # NS_PID and NS_START are for the script that sourced this file, which writes its state.
  # shellcheck disable=SC2034
  NS_START=$(proc_start_time "$NS_PID") || fail "the namespace's holder is gone"
}

# Runs a command inside the namespaces of the state's server, in the caller's environment.
in_namespace() {  # in_namespace STATE COMMAND...
  local state=$1 pid start
  shift
  pid=$(state_value "$state" NS_PID)
  start=$(state_value "$state" NS_START)
  is_running "$pid" "$start" || fail "the server's namespace (process $pid) is gone"
  if [ -n "$caller_has_ldapnoinit" ]; then
    LDAPNOINIT=$caller_ldapnoinit nsenter -t "$pid" -n -m -- "$@"
  else
    env -u LDAPNOINIT nsenter -t "$pid" -n -m -- "$@"
  fi
}

# A folder for one run; short, since an ldapi socket path must fit 108 bytes.
make_run_dir() {  # make_run_dir PREFIX
  local base=${TMPDIR:-/tmp}
  if [ ${#base} -gt 60 ]; then base=/tmp; fi
  mktemp -d "$base/$1.XXXXXX"
}

ldapi_uri_for() {
  printf 'ldapi://%s' "$(printf '%s' "$1" | sed 's|%|%25|g; s|/|%2F|g')"
}

random_password() {  # random_password FILE
  (umask 077 && head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' >"$1")
}

# The cache lock is fd 9 of the script that builds a cache; a server or namespace started
# meanwhile must not inherit it, or it would hold the lock for as long as it runs.
lock_cache() {  # lock_cache FILE
  exec 9>"$1"
  flock -w 900 9 || fail "waited 15 minutes for $1"
}
unlock_cache() { exec 9>&-; }

# Whether this process is to make the per-machine cache CACHE: false when it is there, or
# another process made it while this one waited; true, with ROOT/NAME.lock held, when not.
# Builds are made in ROOT/NAME.build.*; one found while the lock is held was left by a
# build that failed or was killed, and goes.
claim_cache() {  # claim_cache CACHE ROOT NAME
  local cache=$1 root=$2 name=$3
  [ -d "$cache" ] && return 1
  mkdir -p "$root"
  lock_cache "$root/$name.lock"
  if [ -d "$cache" ]; then
    unlock_cache
    return 1
  fi
  rm -rf "$root/$name".build.*
  return 0
}
