#!/usr/bin/env bash
# Adds or removes the print queue of "OrvelSoft PDF Printer" (run as root for the system's
# print service):
#   orvel-printer-queue.sh add    [options]
#   orvel-printer-queue.sh remove [options]
# Options (defaults in brackets; "build" is the build tree beside this source tree):
#   --server HOST:PORT     the print service to talk to [the local one]
#   --serverbin DIR        the print service's program folder [cups-config --serverbin, else
#                          /usr/lib/cups]
#   --backend FILE         the backend to install [build/bin/orvel-pdf; installed: none, the
#                          package put it in place]
#   --ppd FILE             the printer description [platform/printer/orvel-pdf-printer.ppd;
#                          installed: share/orvel-pdf-creator-pro/orvel-pdf-printer.ppd]
#   --agent FILE           the printer agent the autostart entry starts [build/bin/
#                          orvel-printer-agent; installed: none, the package installed the entry]
#   --autostart-dir DIR    where the agent's session autostart entry goes [/etc/xdg/autostart]
# "add" installs the backend as DIR/backend/orvel-pdf (mode 0700, so the print service runs
# it as root and it can reach the agent in the user's private session folder), adds the
# queue with lpadmin (jobs that cannot be handed to an agent are aborted, the queue goes
# on), and installs the agent's autostart entry. "remove" undoes all three. The installed
# copy (in the private programs' folder) adds and removes only the queue unless --backend
# or --agent name files: the package owns the installed backend and autostart entry.
set -euo pipefail

# Which copy this is: the source tree's (scripts/) or the installed one; the install rules
# rewrite the next three lines.
layout=source
prefix_from_here=..
datadir=share/orvel-pdf-creator-pro

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
queue="OrvelSoft_PDF_Printer"
info="OrvelSoft PDF Printer"
server=""
serverbin=$(cups-config --serverbin 2>/dev/null || echo /usr/lib/cups)
autostart=/etc/xdg/autostart
if [[ "$layout" == installed ]]; then
  prefix=$(cd "$here/$prefix_from_here" && pwd)
  backend=""
  agent=""
  ppd="$prefix/$datadir/orvel-pdf-printer.ppd"
  desktop="$autostart/orvel-printer-agent.desktop"
else
  top=$(cd "$here/.." && pwd)
  backend="$top/build/bin/orvel-pdf"
  agent="$top/build/bin/orvel-printer-agent"
  ppd="$top/platform/printer/orvel-pdf-printer.ppd"
  desktop="$top/tools/printer_agent/orvel-printer-agent.desktop"
fi

action="${1:-}"
[[ "$action" == add || "$action" == remove ]] || { sed -n '2,24p' "$0"; exit 2; }
shift
while (($#)); do
  case "$1" in
    --server) server="$2" ;;
    --serverbin) serverbin="$2" ;;
    --backend) backend="$2" ;;
    --ppd) ppd="$2" ;;
    --agent) agent="$2" ;;
    --autostart-dir) autostart="$2" ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift 2
done
hostopt=()
[[ -n "$server" ]] && hostopt=(-h "$server")
if [[ "$layout" == installed && -n "$agent" ]]; then
  desktop="$prefix/$datadir/orvel-printer-agent.desktop"
fi

if [[ "$action" == add ]]; then
  for f in "$backend" "$ppd" "$agent"; do
    [[ -z "$f" || -f "$f" ]] || { echo "missing: $f (build the project first)" >&2; exit 1; }
  done
  if [[ -n "$backend" ]]; then
    install -d "$serverbin/backend"
    install -m 0700 "$backend" "$serverbin/backend/orvel-pdf"
  fi
  # The backend hands a job to the agent of the job's user: that user must be the sender,
  # so the queue only takes jobs from an authenticated user ("authenticated" policy; on the
  # local socket the print service knows the user without a password).
  lpadmin "${hostopt[@]}" -p "$queue" -D "$info" -v orvel-pdf:/ -P "$ppd" -E \
    -o printer-error-policy=abort-job -o printer-op-policy=authenticated 2>&1 |
    grep -v 'drivers are deprecated' >&2 || true
  lpstat "${hostopt[@]}" -p "$queue" >/dev/null
  if [[ -n "$agent" ]]; then
    install -d "$autostart"
    sed "s|^Exec=.*|Exec=$(realpath "$agent")|" "$desktop" > "$autostart/orvel-printer-agent.desktop"
    chmod 0644 "$autostart/orvel-printer-agent.desktop"
  fi
  echo "added the queue $queue (\"$info\")"
else
  lpadmin "${hostopt[@]}" -x "$queue" 2>/dev/null || true
  [[ -z "$backend" ]] || rm -f "$serverbin/backend/orvel-pdf"
  [[ -z "$agent" ]] || rm -f "$autostart/orvel-printer-agent.desktop"
  echo "removed the queue $queue"
fi
