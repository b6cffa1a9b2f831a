#!/usr/bin/env bash
# Adds or removes the print queue of "OrvelSoft PDF Printer" (run as root for the system's
# print service):
#   scripts/orvel-printer-queue.sh add    [options]
#   scripts/orvel-printer-queue.sh remove [options]
# Options (defaults in brackets):
#   --server HOST:PORT     the print service to talk to [the local one]
#   --serverbin DIR        the print service's program folder [/usr/lib/cups]
#   --backend FILE         the built backend [build/platform/printer/orvel-pdf]
#   --ppd FILE             the printer description [platform/printer/orvel-pdf-printer.ppd]
#   --agent FILE           the built printer agent [build/tools/printer_agent/orvel-printer-agent]
#   --autostart-dir DIR    where the agent's session autostart entry goes [/etc/xdg/autostart]
# "add" installs the backend as DIR/backend/orvel-pdf (mode 0700, so the print service runs
# it as root and it can reach the agent in the user's private session folder), adds the
# queue with lpadmin (jobs that cannot be handed to an agent are aborted, the queue goes
# on), and installs the agent's autostart entry. "remove" undoes all three.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
queue="OrvelSoft_PDF_Printer"
info="OrvelSoft PDF Printer"
server=""
serverbin=/usr/lib/cups
backend="$here/build/platform/printer/orvel-pdf"
ppd="$here/platform/printer/orvel-pdf-printer.ppd"
agent="$here/build/tools/printer_agent/orvel-printer-agent"
autostart=/etc/xdg/autostart
desktop="$here/tools/printer_agent/orvel-printer-agent.desktop"

action="${1:-}"
[[ "$action" == add || "$action" == remove ]] || { sed -n '2,17p' "$0"; exit 2; }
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

if [[ "$action" == add ]]; then
  for f in "$backend" "$ppd" "$agent"; do
    [[ -f "$f" ]] || { echo "missing: $f (build the project first)" >&2; exit 1; }
  done
  install -d "$serverbin/backend"
  install -m 0700 "$backend" "$serverbin/backend/orvel-pdf"
  # The backend hands a job to the agent of the job's user: that user must be the sender,
  # so the queue only takes jobs from an authenticated user ("authenticated" policy; on the
  # local socket the print service knows the user without a password).
  lpadmin "${hostopt[@]}" -p "$queue" -D "$info" -v orvel-pdf:/ -P "$ppd" -E \
    -o printer-error-policy=abort-job -o printer-op-policy=authenticated 2>&1 |
    grep -v 'drivers are deprecated' >&2 || true
  lpstat "${hostopt[@]}" -p "$queue" >/dev/null
  install -d "$autostart"
  sed "s|^Exec=.*|Exec=$(realpath "$agent")|" "$desktop" > "$autostart/orvel-printer-agent.desktop"
  chmod 0644 "$autostart/orvel-printer-agent.desktop"
  echo "added the queue $queue (\"$info\")"
else
  lpadmin "${hostopt[@]}" -x "$queue" 2>/dev/null || true
  rm -f "$serverbin/backend/orvel-pdf" "$autostart/orvel-printer-agent.desktop"
  echo "removed the queue $queue"
fi
