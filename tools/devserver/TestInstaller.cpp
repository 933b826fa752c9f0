#include "devserver/TestInstaller.h"

namespace tarnwick::devserver {

QByteArray testInstallerScript(const QString& version, int versionCode) {
    // The script waits 600 rounds of 0.1 s, hence a minute. It reads the old command line before
    // waiting, because /proc/PID vanishes with the process.
    QByteArray script = R"SH(#!/bin/bash
# Tarnwick client installer @VERSION@ (@CODE@), test stand-in for POSIX.
dir=$(cd "$(dirname "$0")" && pwd)
record="$dir/installer-record.txt"
now() { date +%s%3N; }
pid="${TARNWICK_CLIENT_PID:-}"
{
  echo "version=@VERSION@"
  echo "args=$*"
  echo "started_at=$(now)"
  echo "client_pid=$pid"
} > "$record"
if [ -z "$pid" ] || [ ! -r "/proc/$pid/cmdline" ]; then
  echo "client=unknown" >> "$record"
  exit 0
fi
exe=$(readlink "/proc/$pid/exe")
cwd=$(readlink "/proc/$pid/cwd")
mapfile -d '' -t argv < "/proc/$pid/cmdline"
# Wait (at most a minute) until the old client is gone; a zombie counts as gone.
for _ in $(seq 600); do
  if [ ! -e "/proc/$pid" ] || grep -q ') Z ' "/proc/$pid/stat" 2>/dev/null; then
    echo "client_exited_at=$(now)" >> "$record"
    cd "$cwd" 2>/dev/null || cd /
    setsid "$exe" "${argv[@]:1}" < /dev/null > /dev/null 2>&1 &
    echo "restarted_pid=$!" >> "$record"
    exit 0
  fi
  sleep 0.1
done
echo "client_exited_at=timeout" >> "$record"
exit 1
)SH";
    // Both placeholders are replaced before the padding is added, so the search covers just the
    // script text.
    script.replace("@VERSION@", version.toUtf8());
    script.replace("@CODE@", QByteArray::number(versionCode));
    // Every path above exits before this point; the padding only gives the download a realistic size,
    // so its progress can be watched.
    script += "# " + QByteArray(2 * 1024 * 1024, '.') + '\n';
    return script;
}

} // namespace tarnwick::devserver
