#!/usr/bin/env bash
# symbolize-crash.sh <crash report> [build folder]
#
# Turns the addresses of a crash report (the data folder's crashes/crash-*.txt) into functions, source
# files and lines. Every frame is matched to the module that held it, from the report's module list and
# load addresses; a module is symbolised against the file of the same name and build id in the build
# folder (default: build/ of this checkout), or against the file the report names when that one still has
# the same build id. The build's split debug information (.dwo files) is read by eu-addr2line (elfutils).
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -f "$1" ]; then
  echo "用法: $0 <崩溃报告> [构建文件夹]" >&2
  exit 2
fi
report=$1
build=${2:-$(cd "$(dirname "$0")/.." && pwd)/build}
if ! build=$(cd "$build" 2>/dev/null && pwd); then
  echo "构建文件夹不存在: ${2:-build}" >&2
  exit 2
fi
if ! command -v eu-addr2line >/dev/null; then
  echo "需要 eu-addr2line（Debian 软件包 elfutils）" >&2
  exit 2
fi

build_id() {
  LC_ALL=C eu-readelf -n "$1" 2>/dev/null | awk '/Build ID:/ { print $3; exit }'
}

# Module list: start end bias build-id path (the path may hold spaces).
mapfile -t modules < <(awk '/^modules:$/ { on = 1; next } on && /^0x/ { print }' "$report")

declare -A resolved=()
file_for() { # <build id> <path in the report> → the file to read, or nothing
  local id=$1 path=$2 key="$1 $2" candidate
  if [ -n "${resolved[$key]+set}" ]; then
    printf '%s' "${resolved[$key]}"
    return
  fi
  resolved[$key]=""
  if [ "$id" != "-" ]; then
    while IFS= read -r -d '' candidate; do
      if [ "$(build_id "$candidate")" = "$id" ]; then
        resolved[$key]=$candidate
        break
      fi
    done < <(find "$build" -type f -name "$(basename "$path")" -print0 2>/dev/null)
    if [ -z "${resolved[$key]}" ] && [ -f "$path" ] && [ "$(build_id "$path")" = "$id" ]; then
      resolved[$key]=$path
    fi
  elif [ -f "$path" ]; then
    resolved[$key]=$path
  fi
  printf '%s' "${resolved[$key]}"
}

symbolize() { # <label> <address> <1 for a return address>
  local label=$1 address=$2 is_return=$3 line start end bias id path file offset where
  for line in "${modules[@]}"; do
    read -r start end bias id path <<<"$line"
    if (( address >= start && address < end )); then
      offset=$(( address - bias ))
      # A return address points after the call; the call itself is one byte earlier.
      (( is_return )) && offset=$(( offset - 1 ))
      file=$(file_for "$id" "$path")
      if [ -n "$file" ]; then
        # Our builds record their folder as ".": split debug files are found from the build folder, and
        # relative source paths are printed as paths within it, "build/../src/…" shortened.
        where=$(cd "$build" && eu-addr2line -e "$file" -f -C -i --pretty-print "$(printf '0x%x' "$offset")" 2>/dev/null |
                sed -E "s# at (\./)?([^/ ?][^ ]*:[0-9]+)# at $build/\2#" |
                sed -E ':a; s#/([^/. ][^/ ]*|\.[^/. ][^/ ]*)/\.\./#/#; ta' || true)
      else
        where="(没有与 build id $id 对应的文件)"
      fi
      printf '%-6s 0x%016x %s+0x%x  %s\n' "$label" "$address" "$(basename "$path")" "$offset" "$where"
      return
    fi
  done
  printf '%-6s 0x%016x (不在任何已加载模块内)\n' "$label" "$address"
}

awk '/^(version|build-id|signal|exception|code|address|thread|time):/' "$report"
pc=$(awk '/^pc: 0x/ { print $2; exit }' "$report")
if [ -n "$pc" ] && (( pc != 0 )); then
  symbolize "pc" "$pc" 0
fi
n=0
while read -r address; do
  # The faulting frame holds the faulting instruction itself, every other frame a return address.
  symbolize "#$n" "$address" $(( address != ${pc:-0} ))
  n=$(( n + 1 ))
done < <(awk '/^backtrace:$/ { on = 1; next } /^modules:$/ { on = 0 }
              on { if (match($0, /\[0x[0-9a-f]+\]/)) print substr($0, RSTART + 1, RLENGTH - 2) }' "$report")
