#!/usr/bin/env bash
# install_packages.sh on a machine made of shims, first on PATH: dpkg-query answers from a
# list of installed packages and each package's file list, apt-get "installs" by adding to
# that list (printing what apt prints), and systemctl, update-rc.d and id answer as on a
# machine without a running systemd. Each shim logs its calls. Every case compares the
# script's whole standard output, its exit status, the calls each shim got and what the
# script left on the machine; the machine's own files are below a folder of the test's
# (DSVALCPY_SYSTEM_ROOT), so the test changes nothing outside it and needs no root.
#
#   install_packages_test.sh [SCRIPT]   (default: install_packages.sh beside this file)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=${1:-$here/install_packages.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

# The packages' file lists, as Debian 12's packages have them (the parts that matter here).
write_file_lists() {  # write_file_lists DIR
  local dir=$1
  mkdir -p "$dir"
  printf '%s\n' /etc/init.d/nmbd /etc/init.d/samba-ad-dc /etc/init.d/smbd \
    /lib/systemd/system/nmbd.service /lib/systemd/system/samba-ad-dc.service \
    /lib/systemd/system/smbd.service /lib/systemd/system/nmb.service \
    /usr/sbin/nmbd /usr/sbin/samba /usr/sbin/smbd /usr/sbin/samba_dnsupdate >"$dir/samba"
  printf '%s\n' /usr/share/doc/samba-ad-dc >"$dir/samba-ad-dc"
  printf '%s\n' /usr/share/samba/setup/ad-schema >"$dir/samba-ad-provision"
  printf '%s\n' /etc/init.d/winbind /lib/systemd/system/winbind.service \
    /usr/sbin/winbindd >"$dir/winbind"
  printf '%s\n' /usr/bin/kinit >"$dir/krb5-user"
  printf '%s\n' /usr/bin/ldbadd >"$dir/ldb-tools"
  printf '%s\n' /etc/systemd/system/dirsrv.target.wants /lib/systemd/system/dirsrv-snmp.service \
    /lib/systemd/system/dirsrv.target /lib/systemd/system/dirsrv@.service \
    /lib/systemd/system/dirsrv@.service.d/custom.conf /usr/sbin/ns-slapd \
    /usr/sbin/ldap-agent >"$dir/389-ds-base"
  # A dependency that apt brings along, with a service of its own.
  printf '%s\n' /lib/systemd/system/helper-daemon.service >"$dir/helper-daemon"
  printf '%s\n' /usr/bin/true >"$dir/bash"
}

write_shims() {  # write_shims BIN
  local bin=$1
  mkdir -p "$bin"
  cat >"$bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
# -W -f=FORMAT [PACKAGE...] and -L PACKAGE, over $FAKE/installed and $FAKE/files/PACKAGE.
echo "dpkg-query $*" >>"$FAKE/calls"
case $1 in
  -W)
    shift 2
    if (($# == 0)); then set -- $(cat "$FAKE/installed"); fi
    status=0
    for package in "$@"; do
      if grep -qxF "$package" "$FAKE/installed"; then
        printf 'install ok installed %s\n' "$package"
      else
        echo "dpkg-query: no packages found matching $package" >&2
        status=1
      fi
    done
    exit "$status"
    ;;
  -L)
    if grep -qxF "$2" "$FAKE/installed"; then cat "$FAKE/files/$2"; exit 0; fi
    echo "dpkg-query: package '$2' is not installed" >&2
    exit 1
    ;;
esac
exit 2
EOF
  cat >"$bin/apt-get" <<'EOF'
#!/usr/bin/env bash
# Logs the call and whether policy-rc.d forbade service starts meanwhile; install adds the
# packages named, and those $FAKE/depends/PACKAGE lists, to the installed ones. With
# APT_FAILS set, apt fails after the third package.
args=()
while (($#)); do
  case $1 in
    -o) shift 2 ;;
    -*) shift ;;
    *) args+=("$1"); shift ;;
  esac
done
policy=no
if [ -x "$DSVALCPY_SYSTEM_ROOT/usr/sbin/policy-rc.d" ]; then
  "$DSVALCPY_SYSTEM_ROOT/usr/sbin/policy-rc.d" && policy="exit 0" || policy="exit $?"
fi
echo "apt-get ${args[*]} (policy-rc.d: $policy)" >>"$FAKE/calls"
for i in $(seq 150); do echo "Get:$i http://deb.debian.org/debian bookworm/main amd64 package $i"; done
echo "debconf: delaying package configuration, since apt-utils is not installed" >&2
[ "${args[0]}" = install ] || exit 0
count=0
for package in "${args[@]:1}"; do
  echo "$package" >>"$FAKE/installed"
  if [ -f "$FAKE/depends/$package" ]; then cat "$FAKE/depends/$package" >>"$FAKE/installed"; fi
  count=$((count + 1))
  if [ -n "${APT_FAILS:-}" ] && ((count == 3)); then
    echo "E: Sub-process /usr/bin/dpkg returned an error code (1)"
    exit 100
  fi
done
EOF
  cat >"$bin/systemctl" <<'EOF'
#!/usr/bin/env bash
# mask adds a unit to $FAKE/masked; is-enabled says masked for those, enabled otherwise.
echo "systemctl $*" >>"$FAKE/calls"
unit=${*: -1}
case $1 in
  mask) echo "$unit" >>"$FAKE/masked" ;;
  is-enabled)
    if grep -qxF "$unit" "$FAKE/masked" 2>/dev/null; then echo masked; exit 1; fi
    echo enabled
    ;;
esac
EOF
  cat >"$bin/update-rc.d" <<'EOF'
#!/usr/bin/env bash
echo "update-rc.d $*" >>"$FAKE/calls"
EOF
  cat >"$bin/id" <<'EOF'
#!/usr/bin/env bash
echo 0
EOF
  chmod 755 "$bin"/*
}

write_file_lists "$work/files"
write_shims "$work/bin"

# new_machine NAME PACKAGE...: a machine on which PACKAGE... are installed (and bash).
new_machine() {
  local name=$1
  shift
  fake=$work/$name
  mkdir -p "$fake/root/usr/sbin" "$fake/root/lib/systemd/system" "$fake/root/etc/rc2.d" \
    "$fake/root/proc" "$fake/depends"
  ln -s "$work/files" "$fake/files"
  # Debian's samba ships the old names of its services masked already.
  ln -s /dev/null "$fake/root/lib/systemd/system/nmb.service"
  echo helper-daemon >"$fake/depends/389-ds-base"
  printf '%s\n' bash "$@" >"$fake/installed"
}

# run [SETTING=VALUE...] -- ARGS...: runs the script on the machine with ARGS; sets OUT,
# STATUS, STDERR, CALLS (all but dpkg-query's), DPKG_CALLS (their count), INSTALLED,
# RECORDED (what the script lists as installed by it) and MACHINE (the files it left).
run() {
  local settings=()
  while [ "$1" != -- ]; do settings+=("$1"); shift; done
  shift
  : >"$fake/calls"
  STATUS=0
  OUT=$(env -u DSVALCPY_SKIP_SERVER_PACKAGES -u DSVALCPY_TEST_CACHE PATH="$work/bin:$PATH" \
    FAKE="$fake" DSVALCPY_SYSTEM_ROOT="$fake/root" "${settings[@]}" \
    "$script" "$@" 2>"$fake/stderr" </dev/null) || STATUS=$?
  STDERR=$(cat "$fake/stderr")
  CALLS=$(grep -v '^dpkg-query ' "$fake/calls" || true)
  DPKG_CALLS=$(grep -c '^dpkg-query ' "$fake/calls" || true)
  INSTALLED=$(sort -u "$fake/installed" | tr '\n' ' ')
  RECORDED=$(tr '\n' ' ' 2>/dev/null <"$fake/root/var/cache/dsvalcpy-tests/installed-packages" || true)
  MACHINE=$(cd "$fake/root" && find . -mindepth 1 -not -type d | sort | tr '\n' ' ')
}

indent() { sed 's/^/    /'; }

expect() {  # expect CASE WHAT EXPECTED ACTUAL
  if [ "$3" == "$4" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $1: $2"
    echo "  expected:"
    indent <<<"$3"
    echo "  got:"
    indent <<<"$4"
    if [ -n "$STDERR" ]; then
      echo "  stderr:"
      indent <<<"$STDERR"
    fi
  fi
}

samba_before=(samba samba-ad-dc winbind krb5-user)
machine_after=" ./lib/systemd/system/nmb.service "
machine_after=${machine_after# }

# A file server with Samba: its packages stay as they were, services and all; only 389's
# packages (and the dependency apt brought) are installed, and only their services masked.
log=$work/samba-there.log
new_machine samba-there "${samba_before[@]}"
run -- --log "$log"
expect samba-there "stdout" "installing samba-ad-provision ldb-tools 389-ds-base for the LDAP tests' private Samba AD DC and 389 Directory Server; the system services of what this installs are masked and never start (DSVALCPY_SKIP_SERVER_PACKAGES=1 skips this)
installed 4 packages (apt's log: $log); masked and disabled their services: dirsrv-snmp.service dirsrv.target helper-daemon.service" "$OUT"
expect samba-there "status" 0 "$STATUS"
expect samba-there "calls" "apt-get update (policy-rc.d: exit 101)
apt-get install samba-ad-provision ldb-tools 389-ds-base (policy-rc.d: exit 101)
systemctl disable --quiet dirsrv-snmp.service
systemctl mask --quiet dirsrv-snmp.service
systemctl disable --quiet dirsrv.target
systemctl mask --quiet dirsrv.target
systemctl disable --quiet helper-daemon.service
systemctl mask --quiet helper-daemon.service
systemctl is-enabled dirsrv-snmp.service
systemctl is-enabled dirsrv.target
systemctl is-enabled helper-daemon.service" "$CALLS"
expect samba-there "installed" "389-ds-base bash helper-daemon krb5-user ldb-tools samba samba-ad-dc samba-ad-provision winbind " "$INSTALLED"
expect samba-there "recorded" "389-ds-base helper-daemon ldb-tools samba-ad-provision " "$RECORDED"
expect samba-there "left on the machine" "$machine_after./var/cache/dsvalcpy-tests/installed-packages " "$MACHINE"
# Both apt-get calls' 150 lines and debconf's line each, none of them on the screen.
expect samba-there "apt's output, in the log" 302 "$(grep -c '^Get:\|^debconf:' "$log")"

# Run again there: nothing is missing, nothing is asked of any service.
run -- --log "$log"
expect samba-there-again "stdout" "the test servers' packages are installed already; nothing changed" "$OUT"
expect samba-there-again "status" 0 "$STATUS"
expect samba-there-again "calls" "" "$CALLS"

# --check looks only at what the script installed: Samba, there before and enabled, is no
# failure; 389, masked by the first run, passes, and fails once unmasked.
run -- --check
expect samba-there-check "stdout" "no service of the packages that install_packages.sh installed runs or is enabled" "$OUT"
expect samba-there-check "status" 0 "$STATUS"
expect samba-there-check "calls" "systemctl is-enabled dirsrv-snmp.service
systemctl is-enabled dirsrv.target
systemctl is-enabled helper-daemon.service" "$CALLS"
sed -i '/^dirsrv.target$/d' "$fake/masked"
run -- --check
expect samba-there-unmasked "status" 1 "$STATUS"
expect samba-there-unmasked "stderr" "service dirsrv.target is enabled" "$STDERR"

# A machine without any of them: everything this run installed has its services kept from
# starting, units and init scripts alike (not the alias that samba ships masked).
new_machine none-there
run -- --log "$work/none-there.log"
expect none-there "status" 0 "$STATUS"
expect none-there "masked" "dirsrv-snmp.service dirsrv.target helper-daemon.service nmbd.service samba-ad-dc.service smbd.service winbind.service " \
  "$(sort "$fake/masked" | tr '\n' ' ')"
expect none-there "init scripts" "update-rc.d nmbd disable
update-rc.d samba-ad-dc disable
update-rc.d smbd disable
update-rc.d winbind disable" "$(grep '^update-rc.d ' <<<"$CALLS" | sort)"
expect none-there "recorded" "389-ds-base helper-daemon krb5-user ldb-tools samba samba-ad-dc samba-ad-provision winbind " "$RECORDED"

# The setting: nothing is looked at, installed or changed.
new_machine skipped
run DSVALCPY_SKIP_SERVER_PACKAGES=1 --
expect skipped "stdout" "DSVALCPY_SKIP_SERVER_PACKAGES=1: the Samba AD DC and 389 Directory Server packages are left out; their tests skip" "$OUT"
expect skipped "status" 0 "$STATUS"
expect skipped "calls" "" "$CALLS"
expect skipped "dpkg-query calls" 0 "$DPKG_CALLS"
expect skipped "installed" "bash " "$INSTALLED"
expect skipped "left on the machine" "$machine_after" "$MACHINE"

# apt fails part way: what it did install is remembered and has its services masked all the
# same, and the log's end is shown.
new_machine apt-fails samba
run APT_FAILS=1 -- --log "$work/apt-fails.log"
expect apt-fails "stdout" "installing samba-ad-dc samba-ad-provision winbind krb5-user ldb-tools 389-ds-base for the LDAP tests' private Samba AD DC and 389 Directory Server; the system services of what this installs are masked and never start (DSVALCPY_SKIP_SERVER_PACKAGES=1 skips this)" "$OUT"
expect apt-fails "status" 1 "$STATUS"
expect apt-fails "stderr's first line" "install_packages.sh: apt-get failed (status 100); masked what it installed: winbind.service; the end of $work/apt-fails.log:" \
  "$(head -n 1 <<<"$STDERR")"
expect apt-fails "stderr's last line" "E: Sub-process /usr/bin/dpkg returned an error code (1)" \
  "$(tail -n 1 <<<"$STDERR")"
expect apt-fails "calls after apt" "update-rc.d winbind disable
systemctl disable --quiet winbind.service
systemctl mask --quiet winbind.service" "$(grep -v '^apt-get ' <<<"$CALLS")"
expect apt-fails "recorded" "samba-ad-dc samba-ad-provision winbind " "$RECORDED"

echo "install_packages.sh: $passed passed, $failed failed"
((failed == 0 && passed > 0))
