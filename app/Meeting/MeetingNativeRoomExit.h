#pragma once

#include <cstdint>

class MeetingNativeRoomModel;

// How the local participant's part in a meeting ends or the meeting's end moves: leaving while
// the meeting goes on, ending it for everybody, extending its end, and opening its replay page
// once it is over. Main thread only; server answers are not cancelled by leaving.
class MeetingNativeRoomExit final {
public:
    explicit MeetingNativeRoomExit(MeetingNativeRoomModel &model);

    void leaveKeepingMeeting();
    void endMeeting();
    void extendMeeting(std::int64_t minutes);
    void openReplay();

private:
    MeetingNativeRoomModel &model_;
};
