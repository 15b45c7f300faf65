#!/bin/sh
# Installs an update package over the application bundle once the application has quit.
# Arguments: PID PACKAGE DEST NAME SHA256. Exit codes: 0 installed; 2 the process still ran after
# ~60 s; 3 the package's digest differs; 4 no work folder; 5 the package did not unpack; 6 the copy,
# its check or the swap failed. The old application is reopened on 3 to 6, the new one on 0.
set -u
PID=$1
PKG=$2
DEST=$3
NAME=$4
SHA=$5
HERE=$(cd "$(dirname "$0")" && pwd)

reopen() {
    /usr/bin/setsid "$DEST/bin/QuorvaneMacApp" </dev/null >/dev/null 2>&1 &
}

tries=0
while kill -0 "$PID" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -ge 300 ]; then
        exit 2
    fi
    sleep 0.2
done

# The app accepts either case of the announced digest; sha256sum writes lower case.
GOT=$(/usr/bin/sha256sum "$PKG" | /usr/bin/awk '{print $1}')
WANT=$(printf '%s' "$SHA" | /usr/bin/tr 'A-F' 'a-f')
if [ "$GOT" != "$WANT" ]; then
    reopen
    exit 3
fi

MOUNT=$(/usr/bin/mktemp -d "${TMPDIR:-/tmp}/qv-app-update.XXXXXX") || { reopen; exit 4; }

if ! /bin/tar --no-same-owner -xzf "$PKG" -C "$MOUNT" >/dev/null 2>&1; then
    /bin/rm -rf "$MOUNT"
    reopen
    exit 5
fi

SRC=$MOUNT/$NAME
NEW=$DEST.new.$$
OLD=$DEST.old.$$
/bin/rm -rf "$NEW" "$OLD"

if /bin/cp -R "$SRC" "$NEW" 2>/dev/null &&
    (cd "$NEW" && /usr/bin/sha256sum --quiet --strict -c signature/MANIFEST >/dev/null 2>&1); then
    if "$HERE/app-update-exchange" "$NEW" "$DEST" >/dev/null 2>&1; then
        /bin/rm -rf "$NEW" "$MOUNT"
        reopen
        exit 0
    fi
    if /bin/mv "$DEST" "$OLD" && /bin/mv "$NEW" "$DEST"; then
        /bin/rm -rf "$OLD" "$MOUNT"
        reopen
        exit 0
    fi
    if [ ! -e "$DEST" ]; then
        /bin/mv "$OLD" "$DEST" 2>/dev/null
    fi
fi

/bin/rm -rf "$NEW" "$MOUNT"
reopen
exit 6
