#!/usr/bin/env bash
# Runs the examples of README.md and of docs/*.md against a build, so that what they show is
# what the commands do. Each example block follows a marker line that says what it runs on:
#
#   <!-- example: commands -->       every line a command that must succeed, in a folder of
#                                    its own (an "export NAME=VALUE" line sets NAME for what
#                                    follows)
#   <!-- example: continue -->       runs on where the block before left off
#   <!-- example: sample-store -->   a new store loaded with examples/sample_tree.json
#   <!-- example: context-store -->  the same with the default context OU=OU.O=O
#   <!-- example: ldap -->           a private slapd (tests/ldap/slapd_fixture.sh) put back to
#                                    its samples (o=O and dc=example,dc=org); ldap://host and
#                                    ldapi:/// name it
#
# In a block of "$ command" lines, the lines after a command up to the next one are its whole
# standard output; a command whose last line is a "Success!" or "Dry run!" line must exit
# with 0, any other with 1. build/ in a command is the build folder, /tmp/first.db a file in a scratch folder.
#
#   tests/readme/check_readme_examples.sh [BUILD_DIR]     (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
fixture=$root/tests/ldap/slapd_fixture.sh
for program in dsvalcpy dstree; do
  [ -x "$build/$program" ] || { echo "check_readme_examples: no $build/$program" >&2; exit 1; }
done

work=$(mktemp -d)
state=$work/slapd.state
cleanup() {
  if [ -f "$state" ]; then "$fixture" stop "$state" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
blocks=0
uri=

substitute() {
  local text=$1
  text=${text//build\//$build/}
  text=${text//\/tmp\/first.db/$work/first.db}
  text=${text//ldap:\/\/host/$uri}
  text=${text//ldapi:\/\/\//$uri}
  printf '%s' "$text"
}

new_store() { # new_store NAME TREE_FILE
  local tree=$work/$1.db
  rm -rf "$tree" "$tree.streams"
  "$build/dstree" --tree "$tree" init
  "$build/dstree" --tree "$tree" load "$2"
  export DSVALCPY_TREE=$tree
}

setup() { # setup KIND
  case $1 in
    commands) unset DSVALCPY_TREE ;;
    continue) ;;
    sample-store) new_store "sample$blocks" "$root/examples/sample_tree.json" ;;
    context-store)
      sed '0,/{/s//{"context": "OU=OU.O=O",/' "$root/examples/sample_tree.json" >"$work/context.json"
      new_store "context$blocks" "$work/context.json"
      ;;
    ldap)
      if [ -z "$uri" ]; then
        "$fixture" start "$state"
        uri=$(sed -n 's/^LDAPI_URI=//p' "$state")
      else
        "$fixture" reset "$state"
        "$fixture" reset-example "$state"
      fi
      unset DSVALCPY_TREE
      ;;
    *)
      echo "check_readme_examples: unknown example kind \"$1\"" >&2
      exit 1
      ;;
  esac
}

indent() { sed 's/^/    /'; }

run_command() { # run_command LINE_NUMBER COMMAND EXPECTED
  local line=$1 command=$2 expected=$3 out status=0 want=1
  out=$(cd "$work" && PATH="$build:$PATH" bash -c "$(substitute "$command")" 2>&1) || status=$?
  case $(tail -n 1 <<<"$expected") in
    Success!* | "Dry run!"*) want=0 ;;
  esac
  if [ "$out" == "$expected" ] && [ "$status" == "$want" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name line $line: $command"
    echo "  expected (status $want):"
    indent <<<"$expected"
    echo "  got (status $status):"
    indent <<<"$out"
  fi
}

check_file() { # check_file MARKDOWN_FILE
  name=${1#"$root"/}
  mapfile -t lines <"$1"
  count=${#lines[@]}
  for ((i = 0; i < count; i++)); do
    [[ ${lines[i]} =~ ^\<!--\ example:\ ([a-z-]+)\ --\>$ ]] || continue
    kind=${BASH_REMATCH[1]}
    blocks=$((blocks + 1))
    setup "$kind"
    # The block: the indented lines after the marker's blank line.
    block=()
    first=$((i + 2))
    for ((j = first; j < count; j++)); do
      [[ ${lines[j]} == "    "* ]] || break
      block+=("${lines[j]#    }")
    done
    if [ "$kind" == commands ]; then
      for ((k = 0; k < ${#block[@]}; k++)); do
        command=${block[k]}
        if [[ $command =~ ^export\ ([A-Z_]+)=(.*)$ ]]; then
          export "${BASH_REMATCH[1]}=$(substitute "${BASH_REMATCH[2]}")"
          continue
        fi
        if out=$(cd "$root" && bash -c "$(substitute "$command")" 2>&1); then
          passed=$((passed + 1))
        else
          failed=$((failed + 1))
          echo "FAILED: $name line $((first + k + 1)): $command"
          indent <<<"$out"
        fi
      done
      continue
    fi
    command=
    expected=
    start=0
    for ((k = 0; k <= ${#block[@]}; k++)); do
      text=${block[k]:-}
      if ((k == ${#block[@]})) || [[ $text == '$ '* ]]; then
        if [ -n "$command" ]; then run_command "$start" "$command" "$expected"; fi
        ((k == ${#block[@]})) && break
        command=${text#\$ }
        expected=
        start=$((first + k + 1))
        # A command continued on the next lines with a trailing backslash.
        while [[ $command == *\\ ]] && ((k + 1 < ${#block[@]})); do
          k=$((k + 1))
          command="${command%\\} ${block[k]#"${block[k]%%[! ]*}"}"
        done
      else
        expected+=${expected:+$'\n'}$text
      fi
    done
  done
}

for file in "$root/README.md" "$root"/docs/*.md; do
  if [ -f "$file" ]; then check_file "$file"; fi
done

echo "README examples: $passed passed, $failed failed, in $blocks blocks"
((failed == 0 && passed > 0))
