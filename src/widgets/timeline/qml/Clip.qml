import QtQuick 2.7

// One clip of a track: as wide as its duration on the current scale.
Rectangle {
    id: clip
    objectName: "clip"

    property string name
    property string source
    property real inPoint
    property real outPoint
    property real duration
    property real frameRate: 30
    property bool isAudio: false
    property var audioLevels
    property int trackIndex
    property int clipIndex
    property bool selected: false

    signal pressed(var clip)
    signal clicked(var clip, real x)
    signal moved(var clip)
    signal dragged(var clip, real x, real y)
    signal dropped(var clip)

    color: Qt.rgba(1.0, 0.82, 0.0, 0.05)
    radius: 4
    border.width: 2
    border.color: Qt.rgba(1.0, 0.82, 0.0, 0.2)
    antialiasing: false
    opacity: dragArea.drag.active ? 0.8 : 1.0
    z: selected ? 1 : 0
    width: duration * TimelineModel.tickInterval * TimelineModel.tickTimeFactor

    MouseArea {
        id: dragArea
        anchors.fill: parent
        drag.target: clip
        drag.axis: Drag.XAxis
        drag.minimumX: 0
        drag.maximumX: Math.max(0, TimelineModel.tracksAreaLength - clip.width)
        onPressed: clip.pressed(clip)
        onClicked: clip.clicked(clip, clip.x + mouse.x)
        onDoubleClicked: TimelineQuickWidget.position = clip.x
        onPositionChanged: if (drag.active) clip.dragged(clip, clip.x, clip.y)
        onReleased: if (drag.active) clip.dropped(clip)
    }
}
