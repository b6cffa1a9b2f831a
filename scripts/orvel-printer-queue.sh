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
# The backend runs as root and the autostart entry in every user's session, so "add" first
# checks every file they run (the backend, its place, the agent, the main program the agent
# starts, Helper, the error reporter and the plug-ins the main program loads, and the entry's
# place) and every folder on the way to each, symbolic links followed: each must be owned by
# root (or by the user running the script) and writable by no one else. It refuses, having
# changed nothing, at the first that is not; a build tree in a folder of a normal user or
# under /tmp is refused, and is installed with "cmake --install" or the package instead.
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
# The private programs' folder below a prefix, as the programs look for one another
# (platform/system/program_layout.h); the installed copy lies in it.
privatedir=libexec/orvel-pdf-creator-pro
if [[ "$layout" == installed ]]; then
  prefix=$(cd "$here/$prefix_from_here" && pwd)
  privatedir=$(realpath --relative-to="$prefix" "$here")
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
[[ "$action" == add || "$action" == remove ]] || { sed -n '2,29p' "$0"; exit 2; }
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

# ---- Who may change what the queue runs ----
# Root, and the user running the script (so a user may add a queue to a print service of
# their own; run as root, that is root alone).
me=$(id -u)

# Sets why to the reason the existing file or folder $1 could be changed by someone else, or
# leaves it empty: it must be owned by root or the running user, and writable neither by
# others nor by a group other than root's. A symbolic link cannot be changed, only replaced
# in its folder. Parts found sound are remembered (most paths share their folders).
declare -A sound=()
check_part() {
  [[ -z "${sound[$1]:-}" ]] || return 0
  local owner group mode
  read -r owner group mode < <(stat -c '%u %g %a' -- "$1")
  mode=$((8#$mode))
  if ((owner != 0 && owner != me)); then
    why="$1 is owned by $(stat -c %U -- "$1")"
  elif [[ ! -L "$1" ]] && ((mode & 8#002)); then
    printf -v why '%s is writable by every user (mode %04o)' "$1" "$mode"
  elif [[ ! -L "$1" ]] && ((mode & 8#020 && group != 0)); then
    printf -v why '%s is writable by the group %s (mode %04o)' "$1" "$(stat -c %G -- "$1")" "$mode"
  else
    sound[$1]=1
  fi
}

# Sets why to the reason path $1 could be changed by someone else, or leaves it empty: walks
# it from / one part at a time, symbolic links followed, and checks each part that exists. A
# part that does not exist yet is no risk once its folder passed: only root or the running
# user can make it.
check_path() {
  local path=$1 cur=/ part next target links=0
  [[ "$path" == /* ]] || path="$PWD/$path"
  local -a todo more
  IFS=/ read -r -d '' -a todo < <(printf '%s' "${path#/}") || true
  why=""
  check_part /
  while [[ -z "$why" ]] && ((${#todo[@]})); do
    part=${todo[0]}
    todo=("${todo[@]:1}")
    case "$part" in
      "" | .) continue ;;
      ..) cur=${cur%/*}; cur=${cur:-/}; continue ;;
    esac
    next=${cur%/}/$part
    [[ -e "$next" || -L "$next" ]] || return 0
    check_part "$next"
    if [[ -L "$next" ]]; then
      ((++links <= 40)) || { why="$path has too many symbolic links"; return 0; }
      target=$(readlink -- "$next")
      [[ "$target" != /* ]] || cur=/
      IFS=/ read -r -d '' -a more < <(printf '%s' "${target#/}") || true
      todo=("${more[@]}" "${todo[@]}")
    else
      cur=$next
    fi
  done
}

# Refuses to go on (nothing changed yet) when path $2, what the queue runs as $1, could be
# changed by someone else, and says what to do instead.
require_safe() {
  check_path "$2"
  [[ -n "$why" ]] || return 0
  {
    echo "orvel-printer-queue: refused: $1 $2 could be changed by another user:"
    echo "  $why"
    echo "The backend runs as root and the agent in every user's session, so every file they"
    echo "run and every folder on the way to it must be owned by root and writable by no one else."
    if [[ "$layout" == source ]]; then
      echo "Install the build into root's folders and add the queue from there:"
      echo "  sudo cmake --install build --prefix /usr/local"
      echo "  sudo /usr/local/$privatedir/orvel-printer-queue add"
      echo "or build and install the Debian package (README, \"Install, package, printer\")."
    else
      echo "Install the programs into folders only root can change."
    fi
  } >&2
  exit 1
}

# What the agent runs in turn, found as the programs find one another: the main program
# (beside the agent, or in <prefix>/bin when the agent lies in a prefix's private programs'
# folder), and what the main program runs or loads (Helper, the error reporter, the OCR
# plug-in and the outside tools library, beside it or in the prefix's folders).
programs_of_agent() {
  local folder=$1 name
  for name in orvel-pdf-creator-pro orvel-pdf-helper orvel-error-report OrvelOCRConsole.so \
              EPDFTools.dll; do
    echo "$folder/$name"
  done
  if [[ "$folder" == */"$privatedir" ]]; then
    local top=${folder%/"$privatedir"}
    echo "$top/bin/orvel-pdf-creator-pro"
    for name in OrvelOCRConsole.so EPDFTools.dll; do
      echo "$top/lib/orvel-pdf-creator-pro/$name"
    done
  fi
}

if [[ "$action" == add ]]; then
  for f in "$backend" "$ppd" "$agent"; do
    [[ -z "$f" || -f "$f" ]] || { echo "missing: $f (build the project first)" >&2; exit 1; }
  done
  if [[ -n "$backend" ]]; then
    require_safe "the backend" "$backend"
    require_safe "the backend's place" "$serverbin/backend/orvel-pdf"
  fi
  if [[ -n "$agent" ]]; then
    agent=$(realpath "$agent")
    require_safe "the printer agent" "$agent"
    while IFS= read -r program; do
      require_safe "a program the agent runs" "$program"
    done < <(programs_of_agent "$(dirname "$agent")")
    require_safe "the agent's autostart entry" "$autostart/orvel-printer-agent.desktop"
  fi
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
    sed "s|^Exec=.*|Exec=$agent|" "$desktop" > "$autostart/orvel-printer-agent.desktop"
    chmod 0644 "$autostart/orvel-printer-agent.desktop"
  fi
  echo "added the queue $queue (\"$info\")"
else
  lpadmin "${hostopt[@]}" -x "$queue" 2>/dev/null || true
  [[ -z "$backend" ]] || rm -f "$serverbin/backend/orvel-pdf"
  [[ -z "$agent" ]] || rm -f "$autostart/orvel-printer-agent.desktop"
  echo "removed the queue $queue"
fi
