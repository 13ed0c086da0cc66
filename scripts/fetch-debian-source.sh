#!/usr/bin/env bash
# Fetches the source of one Debian package and unpacks it (with Debian's
# patches applied) into FOLDER/PACKAGE, for the libraries the builds compile
# statically. Only Debian's archive is used: when apt has no source
# entries yet, one is added for the same archives and suites as the
# machine's binary entries. The listed files must be in the tree.
#
#   scripts/fetch-debian-source.sh PACKAGE FOLDER FILE...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

[ "$#" -ge 3 ] || die "usage: $0 PACKAGE FOLDER FILE..."
package="$1"
folder="$2"
shift 2
tree="$folder/$package"
have_all=1
for needed in "$@"; do [ -f "$tree/$needed" ] || have_all=0; done
if [ "$have_all" = 1 ]; then
  note "$package source already at $tree"
  exit 0
fi

ensure_packages dpkg-dev

SOURCES_DEB822=/etc/apt/sources.list.d/qel-deb-src.sources
SOURCES_ONELINE=/etc/apt/sources.list.d/qel-deb-src.list

release_codename() {
  local codename
  codename="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || die "cannot tell the Debian release from /etc/os-release"
  printf '%s' "$codename"
}

# A deb-src stanza for every enabled binary stanza of the system's own release
# (a suite that starts with the release's code name), so third-party archives
# that publish no sources are left out.
derive_deb822_entries() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] && [ "$file" != "$SOURCES_DEB822" ] || continue
    awk -v codename="$1" '
      function flush() {
        if (stanza != "" && binary && ours && enabled) printf "%s\n", stanza
        stanza = ""; binary = 0; ours = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      {
        line = $0
        key = tolower($1)
        if (key == "types:") {
          for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1
          line = "Types: deb-src"
        } else if (key == "suites:") {
          for (i = 2; i <= NF; i++) if (index($i, codename) == 1) ours = 1
        } else if (key == "enabled:" && tolower($2) == "no") {
          enabled = 0
        }
        stanza = stanza line "\n"
      }
      END { flush() }
    ' "$file"
  done
}

# The same for the one-line format: "deb [options] URI suite components...".
derive_oneline_entries() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && [ "$file" != "$SOURCES_ONELINE" ] || continue
    awk -v codename="$1" '
      $1 == "deb" {
        uri = 2
        if ($2 ~ /^\[/) { while (uri <= NF && $uri !~ /\]$/) uri++; uri++ }
        if (index($(uri + 1), codename) != 1) next
        $1 = "deb-src"
        print
      }' "$file"
  done
}

have_source_index() {
  [ -n "$(apt-cache showsrc "$package" 2>/dev/null)" ]
}

if ! have_source_index; then
  section "Adding Debian source entries"
  codename="$(release_codename)"
  deb822="$(derive_deb822_entries "$codename")"
  oneline="$(derive_oneline_entries "$codename")"
  [ -n "$deb822$oneline" ] || die "no binary entries for $codename in /etc/apt to derive source entries from"
  if [ -n "$deb822" ]; then
    printf '%s\n' "$deb822" | as_root tee "$SOURCES_DEB822" >/dev/null
    note "wrote $SOURCES_DEB822"
  fi
  if [ -n "$oneline" ]; then
    printf '%s\n' "$oneline" | as_root tee "$SOURCES_ONELINE" >/dev/null
    note "wrote $SOURCES_ONELINE"
  fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  have_source_index || die "apt knows no source package $package even with the added entries"
fi

section "Fetching Debian's $package source"
mkdir -p "$folder"
cd "$folder"
# Download and unpack need no root rights; as root, apt's sandbox user could
# not write here, so the sandbox is skipped (apt still checks every file
# against the signed source index).
apt_options=()
[ "$(id -u)" -ne 0 ] || apt_options=(-o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" source --download-only "$package"
dsc="$(find . -maxdepth 1 -name "${package}_*.dsc" | sort -V | tail -n 1)"
[ -n "$dsc" ] || die "the $package source download left no .dsc file"
rm -rf "$tree"
# dpkg-source warns that it cannot check the uploader's signature (that needs
# the debian-keyring package); the files were already checked by apt.
dpkg-source -x "$dsc" "$tree"

for needed in "$@"; do
  [ -f "$tree/$needed" ] || die "$dsc has no $needed"
done
note "$package source ($dsc) at $tree"
