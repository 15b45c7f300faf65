#!/usr/bin/env bash
# The layer check itself: it passes the real tree and fails on includes planted where a layer
# reaches up, in the feature folders too, and where a room of app/ reaches its own floor or above.
set -u
root=$1
checker=$root/tests/check-layers.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0

"$checker" "$root" >/dev/null || { echo "the real tree fails the layer check"; status=1; }

plant() { # folder include: the check must fail with that include planted in that folder
  local dir=$1 include=$2 copy=$tmp/tree$RANDOM
  mkdir -p "$copy/$dir"
  printf '#pragma once\n#include "%s"\n' "$include" >"$copy/$dir/Planted.h"
  if "$checker" "$copy" >/dev/null; then
    echo "not caught: $dir including $include"; status=1
  fi
}
plant app/Shared sdk/ScreenShare/ScreenShare.h
plant app/Shared sdk/Annotation/ScreenAnnotation.h
plant app/Shared/Style livekit/Room.h
plant sdk/LiveKitAdapter app/Diagnostics/ErrorReporter.h
plant sdk/ScreenShare livekit/network/NetworkSession.h
plant app/Diagnostics livekit/core/RoomCore.h
plant livekit/network sdk/RoomSignaling.h
plant platform/capture app/Home/HomeWindow.h
# The floors of app/: upwards, sideways on one floor, from a folder on no floor.
plant app/Replay app/Home/HomeWindow.h
plant app/Classroom app/MeetingRoom/MeetingNativeRoomViewController.h
plant app/Meeting app/Shared/InClassIcon.h
plant app/Diagnostics app/LaunchFlags.h
plant app/RoomViews/Share app/Account/HomeAlert.h
plant app/Shared app/Snapshot/UiShotRunner.h
plant app/Unplaced app/Meeting/MeetingLink.h

[ $status -eq 0 ] && echo "layer check catches planted includes: ok"
exit $status
