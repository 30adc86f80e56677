# Sourced by the Windows toolchain scripts: apt-get source needs a deb-src entry. add_deb_src
# derives one from the deb entries already configured (same URIs, suites, components and
# keys), in a file of its own, so nothing else changes. The caller defines say().
DEB_SRC_LIST=/etc/apt/sources.list.d/ruxs4-qel-deb-src.sources

have_deb_src() {
    grep -rqsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' /etc/apt/sources.list /etc/apt/sources.list.d/
}
add_deb_src() {
    have_deb_src && return 0
    [ "$(id -u)" -eq 0 ] || { say "run as root once: it adds a deb-src entry to apt's sources"; exit 1; }
    local deb822
    deb822=$(find /etc/apt/sources.list.d -maxdepth 1 -name '*.sources' ! -name "$(basename "$DEB_SRC_LIST")" | sort)
    if [ -n "$deb822" ]; then
        # Each stanza whose Types has "deb" becomes the same stanza with Types: deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t\n]|$)/ {
                 out = ""; n = split($0, line, "\n")
                 for (i = 1; i <= n; i++) {
                     if (line[i] ~ /^#/) continue
                     if (line[i] ~ /^Types:/) line[i] = "Types: deb-src"
                     out = out line[i] "\n"
                 }
                 sub(/\n$/, "", out); print out
             }' $deb822 >"$DEB_SRC_LIST.tmp"
        if [ -s "$DEB_SRC_LIST.tmp" ]; then mv "$DEB_SRC_LIST.tmp" "$DEB_SRC_LIST"; else rm -f "$DEB_SRC_LIST.tmp"; fi
    elif [ -f /etc/apt/sources.list ]; then
        sed -n 's/^[[:space:]]*deb\([[:space:]]\)/deb-src\1/p' /etc/apt/sources.list >"${DEB_SRC_LIST%.sources}.list"
    fi
    have_deb_src || { say "no deb entry in apt's sources to derive a deb-src entry from"; exit 1; }
    say "added a deb-src entry ($DEB_SRC_LIST); apt-get update"
    apt-get update -q >/dev/null
}
