#!/usr/bin/env bash
# Installs or removes the office add-in (the LibreOffice extension "Orvel PDF Creator Pro"):
#   scripts/install-addin.sh add    [options]
#   scripts/install-addin.sh remove [options]
# Options (defaults in brackets):
#   --oxt FILE       the built extension
#                    [build/share/orvel-pdf-creator-pro/orvel-pdf-creator-pro.oxt]
#   --program FILE   the main program the add-in starts ("Open PDF"), whose layout holds
#                    the help pages [build/bin/orvel-pdf-creator-pro when built, else
#                    orvel-pdf-creator-pro on PATH]
#   --shared         for every user (as root): unopkg --shared, and the add-in's
#                    configuration in /etc/xdg/orvel [the calling user only, configuration
#                    in ${XDG_CONFIG_HOME:-~/.config}/orvel]
#   --profile DIR    a LibreOffice user profile folder other than the user's own
# "add" writes the add-in's configuration file (office-addin.conf: the main program's path)
# and installs the extension with unopkg, replacing an older one; "remove" undoes both.
# Close LibreOffice first: a running office sees the change at its next start.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
identifier="com.orvelsoft.Ambrel"
oxt="$here/build/share/orvel-pdf-creator-pro/orvel-pdf-creator-pro.oxt"
program=""
shared=0
profile=""

action="${1:-}"
[[ "$action" == add || "$action" == remove ]] || { sed -n '2,17p' "$0"; exit 2; }
shift
while (($#)); do
  case "$1" in
    --oxt) oxt="$2"; shift ;;
    --program) program="$2"; shift ;;
    --shared) shared=1 ;;
    --profile) profile="$2"; shift ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

if ((!shared)) && [[ $(id -u) -eq 0 ]]; then
  echo "unopkg installs for root only with --shared (the add-in for every user)" >&2
  exit 2
fi

unopkg_args=()
if ((shared)); then
  unopkg_args+=(--shared)
  config_dir=/etc/xdg/orvel
else
  config_dir="${XDG_CONFIG_HOME:-$HOME/.config}/orvel"
fi
if [[ -n "$profile" ]]; then
  mkdir -p "$profile"
  unopkg_args+=("-env:UserInstallation=file://$(cd "$profile" && pwd)")
fi
config="$config_dir/office-addin.conf"

if [[ "$action" == remove ]]; then
  unopkg remove "${unopkg_args[@]}" "$identifier" || true
  rm -f "$config"
  echo "Removed the office add-in."
  exit 0
fi

[[ -f "$oxt" ]] || { echo "the extension $oxt is not built (cmake --build build)" >&2; exit 1; }
if [[ -z "$program" ]]; then
  if [[ -x "$here/build/bin/orvel-pdf-creator-pro" ]]; then
    program="$here/build/bin/orvel-pdf-creator-pro"
  else
    program=$(command -v orvel-pdf-creator-pro || true)
  fi
fi
[[ -n "$program" && -x "$program" ]] || { echo "the main program was not found (--program)" >&2; exit 1; }
program=$(realpath "$program")
[[ "$program" != *$'\n'* ]] || { echo "the main program's path holds a line end" >&2; exit 1; }

# The configuration replaces the old one whole, never half-written.
mkdir -p "$config_dir"
tmp=$(mktemp "$config_dir/.office-addin.XXXXXX")
trap 'rm -f "$tmp"' EXIT
printf '# Written by install-addin.sh\nMainProgram=%s\n' "$program" > "$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$config"
trap - EXIT

unopkg add --force --suppress-license "${unopkg_args[@]}" "$oxt"
echo "Installed the office add-in; it starts $program."
