#!/usr/bin/env bash
# Installs the Debian packages of the private Samba AD DC and 389 Directory Server that the
# LDAP tests run, and makes sure that none of their system services runs or starts at boot:
# the tests start their own servers in folders of their own, never the machine's.
#
#   install_packages.sh            installs what is missing, then checks
#   install_packages.sh --check    only checks (status 1 when a service runs or is enabled)
set -euo pipefail

packages=(
  samba samba-ad-dc samba-ad-provision winbind krb5-user ldb-tools  # the AD DC, its tools
  389-ds-base                                    # 389 Directory Server
)
# The services these packages bring; the masks keep them from starting in any way.
services=(smbd nmbd winbind samba-ad-dc dirsrv.target dirsrv-snmp)
# Their programs, as they show in the process table when started by the system.
programs='^(smbd|nmbd|winbindd|samba|ns-slapd|ldap-agent)$'

export DEBIAN_FRONTEND=noninteractive
export PATH="$PATH:/usr/sbin:/sbin"

install_missing() {
  local missing=() package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  ((${#missing[@]})) || return 0
  echo "installing: ${missing[*]}"
  # invoke-rc.d asks policy-rc.d before starting a service; 101 means "not allowed". A
  # policy the machine has already is left as it is.
  local policy=/usr/sbin/policy-rc.d made_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Left by install_packages.sh while it installs; removed after.\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    made_policy=yes
  fi
  local status=0
  apt-get -o DPkg::Lock::Timeout=900 update -qq || status=$?
  if [ "$status" -eq 0 ]; then
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" ||
      status=$?
  fi
  if [ -n "$made_policy" ]; then rm -f "$policy"; fi
  return "$status"
}

unit_exists() {
  [ -e "/lib/systemd/system/$1" ] || [ -e "/etc/systemd/system/$1" ] ||
    [ -e "/lib/systemd/system/$1.service" ] || [ -e "/etc/systemd/system/$1.service" ]
}

disable_services() {
  local service
  for service in "${services[@]}"; do
    if unit_exists "$service" && command -v systemctl >/dev/null; then
      # Without a running systemd these change only the unit links, which is all we want.
      systemctl disable --quiet "$service" 2>/dev/null || true
      systemctl mask --quiet "$service" 2>/dev/null || true
    fi
    if [ -x "/etc/init.d/$service" ]; then update-rc.d "$service" disable >/dev/null 2>&1 || true; fi
  done
}

check() {
  local bad=0 service state
  for service in "${services[@]}"; do
    unit_exists "$service" || continue
    state=$(systemctl is-enabled "$service" 2>/dev/null || true)
    case $state in
      masked | disabled | static | "") ;;
      *) echo "service $service is $state" >&2; bad=1 ;;
    esac
    if ls /etc/rc[2-5].d/S[0-9][0-9]"$service" >/dev/null 2>&1; then
      echo "service $service starts at boot: $(ls /etc/rc[2-5].d/S[0-9][0-9]"$service")" >&2
      bad=1
    fi
  done
  # Only processes that the system started count: the tests' own servers run from
  # folders under /tmp and have the namespace holder or the test as ancestor, so a
  # process here is one whose command line names none of their folders.
  # A server in a network namespace of its own is a test's (the DC renames its process,
  # so its command line names no folder).
  local pid comm cmdline own_net
  own_net=$(readlink /proc/self/ns/net)
  for pid in $(ps -e -o pid=); do
    comm=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    [[ $comm =~ $programs ]] || continue
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$own_net" ] || continue
    cmdline=$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null || true)
    case $cmdline in
      *dsvalcpy-samba.* | *dsvalcpy-dirsrv.* | "") ;;
      *) echo "a system service runs: $pid $cmdline" >&2; bad=1 ;;
    esac
  done
  if [ "$bad" -eq 0 ]; then echo "no service of these packages runs or is enabled"; fi
  return "$bad"
}

if [ "${1:-}" != --check ]; then
  [ "$(id -u)" -eq 0 ] || { echo "install_packages.sh: run as root" >&2; exit 1; }
  install_missing
  disable_services
fi
check
