#!/usr/bin/env bash
# Installs the Debian packages of the private Samba AD DC and 389 Directory Server that the
# LDAP tests run, and keeps the system services of what it installed from ever starting: the
# tests start their own servers in folders of their own, never the machine's. Whatever was
# installed before it ran is left as it was, services and all, so on a machine that serves
# files with Samba, smbd goes on running and starting at boot.
#
#   install_packages.sh [--log FILE]  installs what is missing (apt's output goes to FILE,
#                                     by default a new file in $TMPDIR), then masks and
#                                     disables the services of every package that this run
#                                     installed, dependencies included, and checks them
#   install_packages.sh --check       checks the services of the packages that this script
#                                     installed on this machine, in any run (status 1 when
#                                     one runs or is enabled)
#
# DSVALCPY_SKIP_SERVER_PACKAGES=1 leaves these packages out: nothing is installed, changed
# or checked, and the servers' starts skip, saying so (lib.sh).
#
# The packages it installed are listed in installed-packages in DSVALCPY_TEST_CACHE
# (default /var/cache/dsvalcpy-tests), for --check. DSVALCPY_SYSTEM_ROOT puts the machine's
# files that the script reads or writes itself (policy-rc.d, the rc?.d links, /proc) below a
# folder: its tests run it there, with dpkg-query, apt-get, systemctl and update-rc.d shimmed.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
script_name=install_packages.sh
# shellcheck source-path=SCRIPTDIR source=lib.sh
. "$here/lib.sh"

packages=(
  samba samba-ad-dc samba-ad-provision winbind krb5-user ldb-tools  # the AD DC, its tools
  389-ds-base                                    # 389 Directory Server
)
# The servers' programs, as they show in the process table when the system starts them.
programs='^(smbd|nmbd|winbindd|samba|ns-slapd|ldap-agent)$'

root=${DSVALCPY_SYSTEM_ROOT:-}
record=${DSVALCPY_TEST_CACHE:-$root/var/cache/dsvalcpy-tests}/installed-packages
policy=$root/usr/sbin/policy-rc.d
export DEBIAN_FRONTEND=noninteractive

# Every package that dpkg holds installed, one name a line, sorted.
installed_packages() {
  dpkg-query -W -f='${Status} ${Package}\n' 2>/dev/null |
    awk '$1 == "install" && $3 == "installed" { print $4 }' | LC_ALL=C sort -u
}

# The services a package brings: its unit files (neither templates nor the aliases that it
# ships masked already), as UNIT, and its init scripts, as init:NAME.
package_services() {  # package_services PACKAGE
  local path
  while IFS= read -r path; do
    case $path in
      */systemd/system/*@*) ;;
      /lib/systemd/system/*.service | /lib/systemd/system/*.socket | /lib/systemd/system/*.target | \
        /usr/lib/systemd/system/*.service | /usr/lib/systemd/system/*.socket | \
        /usr/lib/systemd/system/*.target)
        if [ "$(readlink "$root$path" 2>/dev/null)" != /dev/null ]; then echo "${path##*/}"; fi
        ;;
      /etc/init.d/*) echo "init:${path##*/}" ;;
    esac
  done < <(dpkg-query -L "$1" 2>/dev/null || true)
}

# The server programs among a package's files.
package_programs() {  # package_programs PACKAGE
  local path
  while IFS= read -r path; do
    case $path in
      */sbin/*) if [[ ${path##*/} =~ $programs ]]; then echo "${path##*/}"; fi ;;
    esac
  done < <(dpkg-query -L "$1" 2>/dev/null || true)
}

# Masks and disables the services of PACKAGE..., which this run installed; prints them.
keep_from_starting() {  # keep_from_starting LOG PACKAGE...
  local log=$1 package service
  shift
  for package in "$@"; do
    while IFS= read -r service; do
      case $service in
        init:*) update-rc.d "${service#init:}" disable >>"$log" 2>&1 || true ;;
        *)
          # Without a running systemd these change only the unit links, which is all we want.
          systemctl disable --quiet "$service" >>"$log" 2>&1 || true
          systemctl mask --quiet "$service" >>"$log" 2>&1 || true
          echo "$service"
          ;;
      esac
    done < <(package_services "$package")
  done
}

# Status 1, with a line on stderr for each, when a service of PACKAGE... is enabled or one
# of their programs runs as the system's (not a test's).
check() {  # check PACKAGE...
  local bad=0 package service state wanted=
  for package in "$@"; do
    while IFS= read -r service; do
      case $service in
        init:*)
          service=${service#init:}
          if compgen -G "$root/etc/rc[2-5].d/S[0-9][0-9]$service" >/dev/null; then
            echo "service $service starts at boot: $(compgen -G "$root/etc/rc[2-5].d/S[0-9][0-9]$service" | tr '\n' ' ')" >&2
            bad=1
          fi
          ;;
        *)
          state=$(systemctl is-enabled "$service" 2>/dev/null || true)
          case $state in
            masked | masked-runtime | disabled | static | "") ;;
            *) echo "service $service is $state" >&2; bad=1 ;;
          esac
          ;;
      esac
    done < <(package_services "$package")
    wanted+=" $(package_programs "$package" | tr '\n' ' ') "
  done
  # Only processes that the system started count: the tests' own servers run from folders
  # under /tmp, whose names their command lines hold, or in a network namespace of their own
  # (the DC renames its process, so its command line names no folder).
  local dir comm cmdline own_net
  own_net=$(readlink "$root/proc/self/ns/net" 2>/dev/null || true)
  for dir in "$root"/proc/[0-9]*; do
    comm=$(cat "$dir/comm" 2>/dev/null) || continue
    [[ $wanted == *" $comm "* ]] || continue
    [ "$(readlink "$dir/ns/net" 2>/dev/null)" = "$own_net" ] || continue
    cmdline=$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null || true)
    case $cmdline in
      *dsvalcpy-samba.* | *dsvalcpy-dirsrv.* | "") ;;
      *) echo "a system service runs: ${dir##*/} $cmdline" >&2; bad=1 ;;
    esac
  done
  return "$bad"
}

install_missing() {  # install_missing LOG
  local log=$1 before missing=() package
  before=$(installed_packages)
  for package in "${packages[@]}"; do
    grep -qxF "$package" <<<"$before" || missing+=("$package")
  done
  if ((${#missing[@]} == 0)); then
    echo "the test servers' packages are installed already; nothing changed"
    return 0
  fi
  if [ -z "$log" ]; then log=$(mktemp "${TMPDIR:-/tmp}/dsvalcpy-test-servers.XXXXXX.log"); fi
  echo "installing ${missing[*]} for the LDAP tests' private Samba AD DC and 389 Directory" \
    "Server; the system services of what this installs are masked and never start" \
    "(DSVALCPY_SKIP_SERVER_PACKAGES=1 skips this)"
  # invoke-rc.d asks policy-rc.d before starting a service; 101 means "not allowed". A
  # policy the machine has already is left as it is; ours goes however this script ends,
  # or no service of the machine could start again.
  local made_policy=
  if [ ! -e "$policy" ]; then
    trap 'rm -f "$policy"' EXIT
    printf '#!/bin/sh\n# Left by install_packages.sh while it installs; removed after.\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    made_policy=yes
  fi
  local status=0
  {
    apt-get -o DPkg::Lock::Timeout=900 update &&
      apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${missing[@]}"
  } >>"$log" 2>&1 </dev/null || status=$?
  if [ -n "$made_policy" ]; then
    rm -f "$policy"
    trap - EXIT
  fi

  # What this run installed, also when apt stopped part way: the packages asked for and
  # those they needed. Only their services are kept from starting.
  local new=() services
  mapfile -t new < <(LC_ALL=C comm -13 <(echo "$before") <(installed_packages))
  if ((${#new[@]})); then
    mkdir -p "$(dirname "$record")"
    { cat "$record" 2>/dev/null || true; printf '%s\n' "${new[@]}"; } | LC_ALL=C sort -u >"$record.new"
    mv "$record.new" "$record"
  fi
  services=$(keep_from_starting "$log" "${new[@]}" | paste -sd ' ')
  if [ "$status" -ne 0 ]; then
    echo "$script_name: apt-get failed (status $status); masked what it installed:" \
      "${services:-no services}; the end of $log:" >&2
    tail -n 25 "$log" >&2
    return 1
  fi
  echo "installed ${#new[@]} packages (apt's log: $log); masked and disabled their services:" \
    "${services:-none}"
  check "${new[@]}"
}

if server_packages_skipped; then
  echo "DSVALCPY_SKIP_SERVER_PACKAGES=$DSVALCPY_SKIP_SERVER_PACKAGES: the Samba AD DC and 389" \
    "Directory Server packages are left out; their tests skip"
  exit 0
fi

case ${1:-} in
  --check)
    recorded=()
    if [ -f "$record" ]; then
      mapfile -t recorded < <(LC_ALL=C comm -12 "$record" <(installed_packages))
    fi
    if ((${#recorded[@]} == 0)); then
      echo "no package here was installed by $script_name: nothing to check"
      exit 0
    fi
    check "${recorded[@]}"
    echo "no service of the packages that $script_name installed runs or is enabled"
    ;;
  --log | "")
    [ "$(id -u)" -eq 0 ] || fail "run as root"
    install_missing "${2:-}"
    ;;
  *) fail "usage: install_packages.sh [--log FILE] | --check" ;;
esac
