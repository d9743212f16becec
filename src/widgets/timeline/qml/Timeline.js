// Helpers of the timeline scene (they read the scene's context objects).

// The height of a track: twice the model's track height for the video
// track, at least 40 pixels for an audio track.
function trackHeight(isAudio) {
    return isAudio ? Math.max(40, TimelineModel.trackHeight) : TimelineModel.trackHeight * 2
}

// Pixels of timeline time for milliseconds, rounded down and up, and the
// source milliseconds under a pixel.
function floorPos(ms) { return TimelineModel.timeMs2PositionFloor(ms) }
function ceilPos(ms) { return TimelineModel.timeMs2PositionCeil(ms) }
function timeAt(pos) { return TimelineModel.position2TimeMs(pos) }
