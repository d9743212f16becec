import QtQuick 2.7
import QtQml.Models 2.2
import "Timeline.js" as TimelineLogic

// One track: its clips in a row, then the trim handles and the cover of
// the trimmed range. The handles stop at the first and last keyframes.
Rectangle {
    id: track
    objectName: "track"

    property alias model: clips.model
    property alias rootIndex: clips.rootIndex
    property bool isCurrentTrack: false
    property int selection: 0

    signal clipClicked(var clip, var track)
    signal clipDragged(var clip, real x, real y)
    signal clipDropped(var clip)
    // A click on a clip outside the trimmed range, at `x` of the track.
    signal clipPointClicked(real x)

    color: "transparent"

    DelegateModel {
        id: clips
        Clip {
            name: model.name
            source: model.source
            inPoint: model["in"]
            outPoint: model.out
            duration: model.duration
            frameRate: model.fps
            isAudio: model.audio
            audioLevels: model.audioLevels
            clipIndex: index
            height: track.height
            selected: track.isCurrentTrack && track.selection === index
            onPressed: track.clipClicked(clip, track)
            onClicked: track.clipPointClicked(x)
            onDragged: track.clipDragged(clip, x, y)
            onDropped: track.clipDropped(clip)
        }
    }

    Row {
        id: clipRow
        Repeater { model: clips }
    }

    Item {
        id: trimmer
        anchors.fill: parent
        visible: track.width > 0

        readonly property color handleColor: "#ffd200"

        function trimInX() { return TimelineLogic.floorPos(TimelineModel.trimIn * 1000) - 8 }
        function trimOutX() { return TimelineModel.trimOut > 0 ? TimelineLogic.ceilPos(TimelineModel.trimOut * 1000) : track.width }
        function trimInMaximum() {
            return KeyFrameModel.beginKeyframeTime >= 0 ? TimelineLogic.floorPos(KeyFrameModel.beginKeyframeTime) - 8
                                                        : trimOut.x - 8
        }
        function trimOutMinimum() {
            return KeyFrameModel.endKeyframeTime > 0 ? TimelineLogic.ceilPos(KeyFrameModel.endKeyframeTime)
                                                     : trimIn.x + 8
        }
        function placeTrimIn() {
            trimIn.x = trimInX()
            trimOutArea.drag.minimumX = trimOutMinimum()
        }
        function placeTrimOut() {
            // An unset trim-out (0) keeps the handle at the track's end.
            trimOut.x = trimOutX()
            trimInArea.drag.maximumX = trimInMaximum()
        }

        Rectangle {
            id: cover
            objectName: "trimCover"
            x: trimIn.x + 8 - 2
            width: trimOut.x - trimIn.x - 8 + 4
            height: track.height
            color: Qt.rgba(1.0, 0.82, 0.0, 0.1)
            border.width: 2
            border.color: trimmer.handleColor
            radius: 4
            antialiasing: false
            MouseArea {
                anchors.fill: parent
                onClicked: TimelineQuickWidget.position = mapToItem(track, mouse.x, 0).x
            }
        }

        Rectangle {
            id: trimIn
            objectName: "trimIn"
            width: 8
            height: 48
            anchors.verticalCenter: parent.verticalCenter
            color: "transparent"
            border.width: 3
            border.color: trimmer.handleColor
            radius: 2
            MouseArea {
                id: trimInArea
                anchors.fill: parent
                cursorShape: Qt.SizeHorCursor
                drag.target: trimIn
                drag.axis: Drag.XAxis
                drag.minimumX: -8
                onReleased: TimelineModel.trimIn = TimelineLogic.timeAt(trimIn.x + 8) / 1000
            }
        }

        Rectangle {
            id: trimOut
            objectName: "trimOut"
            width: 8
            height: 48
            anchors.verticalCenter: parent.verticalCenter
            color: "transparent"
            border.width: 3
            border.color: trimmer.handleColor
            radius: 2
            MouseArea {
                id: trimOutArea
                anchors.fill: parent
                cursorShape: Qt.SizeHorCursor
                drag.target: trimOut
                drag.axis: Drag.XAxis
                drag.maximumX: track.width
                onReleased: TimelineModel.trimOut = TimelineLogic.timeAt(trimOut.x) / 1000
            }
        }

        Connections {
            target: TimelineModel
            function onTrimInChanged() { trimmer.placeTrimIn() }
            function onTrimOutChanged() { trimmer.placeTrimOut() }
            function onTickTimeFactorChanged() { trimmer.placeTrimIn(); trimmer.placeTrimOut() }
            function onTickIntervalChanged(stepSize) { trimmer.placeTrimIn(); trimmer.placeTrimOut() }
        }
        Connections {
            target: KeyFrameModel
            function onBeginKeyframeTimeChanged() { trimInArea.drag.maximumX = trimmer.trimInMaximum() }
            function onEndKeyframeTimeChanged() { trimOutArea.drag.minimumX = trimmer.trimOutMinimum() }
        }
        Connections {
            target: track
            function onWidthChanged() { trimmer.placeTrimOut() }
        }
        Component.onCompleted: { placeTrimIn(); placeTrimOut() }
    }
}
