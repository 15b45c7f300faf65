#!/bin/sh
# Installs an update package over the application bundle once the application has quit.
# Arguments: PID PACKAGE DEST NAME SHA256. The package is unpacked once, into a work folder beside
# DEST, by the program beside this script, which checks the tree it wrote by the client's own rules
# (one bundle, signed with nothing unlisted by the running bundle's signer); that tree is what is
# swapped in, so no second reader's view of the package is ever installed. Exit codes: 0 installed;
# 2 the process still ran after ~60 s; 3 the package's digest differs; 4 no work folder; 5 the
# package was refused (it did not unpack or failed a check); 6 the swap failed. The old application
# is reopened on 3 to 6, the new one on 0.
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

# Beside DEST, so that the checked tree is renamed into place, never copied.
NEW=$DEST.new.$$
OLD=$DEST.old.$$
/bin/rm -rf "$NEW" "$OLD"
/bin/mkdir -m 700 "$NEW" 2>/dev/null || { reopen; exit 4; }

# Its reason goes to standard error.
if ! "$HERE/app-update-unpack" "$PKG" "$NEW" "$NAME" "$DEST" >/dev/null; then
    /bin/rm -rf "$NEW"
    reopen
    exit 5
fi

SRC=$NEW/$NAME
if "$HERE/app-update-exchange" "$SRC" "$DEST" >/dev/null 2>&1; then
    /bin/rm -rf "$NEW"
    reopen
    exit 0
fi
if /bin/mv "$DEST" "$OLD" && /bin/mv "$SRC" "$DEST"; then
    /bin/rm -rf "$OLD" "$NEW"
    reopen
    exit 0
fi
if [ ! -e "$DEST" ]; then
    /bin/mv "$OLD" "$DEST" 2>/dev/null
fi

/bin/rm -rf "$NEW"
reopen
exit 6
