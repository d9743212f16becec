import QtQuick 2.7
import QtQuick.Controls 2.2
import QtQml.Models 2.2
import Atelier.Timeline 1.0
import "Timeline.js" as TimelineLogic

// The timeline: the ruler, the video track with its clip and trim handles,
// the playhead and the keyframe row. Positions are pixels of timeline time
// from the track's start; the row leaves trackPadding pixels on each side.
Rectangle {
    id: root
    objectName: "timelineRoot"
    color: "#232323"

    property int currentTrack: 0
    property color currentTrackColor: "#232323"
    property color otherTrackColor: Qt.rgba(0.5, 0.5, 0, 0.3)
    property int trackPadding: 24
    property int columnSpacing: 32

    signal clipClicked()
    signal cursorDragged()

    // Puts the playhead's centre at `centre` (row coordinates), on whole
    // pixels so that its line covers the pixel column of `centre`.
    function centrePlayheadAt(centre) { playhead.x = Math.round(centre - 5.5) }

    ScrollView {
        id: scrollView
        objectName: "scrollView"
        anchors.fill: parent
        clip: true
        contentWidth: Math.max(root.width, row.width)
        contentHeight: Math.max(root.height, row.height)

        MouseArea {
            id: background
            objectName: "background"
            width: scrollView.contentWidth
            height: scrollView.contentHeight
            onClicked: {
                root.centrePlayheadAt(mouse.x)
                TimelineQuickWidget.position = mouse.x - root.trackPadding
            }
        }

        Item {
            id: row
            objectName: "timelineRow"
            width: tracksColumn.width + 2 * root.trackPadding
            height: column.height

            Column {
                id: column
                x: root.trackPadding
                spacing: root.columnSpacing

                Flickable {
                    id: rulerView
                    interactive: false
                    width: Math.max(tracksColumn.width, scrollView.width)
                    height: ruler.height
                    contentWidth: ruler.width
                    Ruler {
                        id: ruler
                        width: rulerView.width
                    }
                }

                Column {
                    id: tracksColumn
                    objectName: "tracksColumn"
                    Repeater { model: tracksModel }
                }
            }

            Item {
                id: playhead
                objectName: "playhead"
                width: head.width
                height: head.height
                y: 0
                Component.onCompleted: {
                    if (TimelineModel.trimIn > 0) root.centrePlayheadAt(TimelineLogic.floorPos(TimelineModel.trimIn * 1000) + root.trackPadding)
                    else x = root.trackPadding
                }
                TimelinePlayhead {
                    id: head
                    width: 11
                    height: 5 + scrollView.height
                    visible: tracksColumn.width > 0
                    smooth: false
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.SizeAllCursor
                    drag.target: playhead
                    drag.axis: Drag.XAxis
                    drag.minimumX: 0
                    onPressed: TimelineQuickWidget.DraggingPlayHead = true
                    onPositionChanged: if (pressed) TimelineQuickWidget.position = mouse.x + playhead.x - root.trackPadding
                    onReleased: {
                        TimelineQuickWidget.DraggingPlayHead = false
                        root.cursorDragged()
                    }
                }
            }

            FocusScope {
                id: keyframeLayer
                objectName: "keyframeLayer"
                x: root.trackPadding
                y: tracksColumn.y
                width: tracksColumn.width
                height: TimelineLogic.trackHeight(false)
                Keys.onDeletePressed: KeyFrameModel.deleteSelected()
                Keys.onPressed: if (event.key === Qt.Key_Back) KeyFrameModel.deleteSelected()

                Repeater {
                    model: keyframesModel
                }

                ToolTip {
                    id: dragTip
                    objectName: "dragTip"
                    y: 45 - height - 4
                }

                Menu {
                    id: keyframeMenu
                    objectName: "keyframeMenu"
                    property string target
                    height: KeyFrameModel.singleSelected ? 50 : 25
                    font.pointSize: 8
                    font.family: "Microsoft Yahei"
                    background: Rectangle { implicitWidth: 100; color: "#232323" }

                    MenuItem {
                        id: copyItem
                        objectName: "menuCopy"
                        text: qsTr("Copy")
                        visible: KeyFrameModel.singleSelected
                        height: KeyFrameModel.singleSelected ? 25 : 0
                        hoverEnabled: true
                        contentItem: Text {
                            text: copyItem.text
                            font: copyItem.font
                            color: copyItem.enabled ? "#EBEBEB" : "#ABABAB"
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle { color: copyItem.highlighted ? "#3a3a3a" : "#232323" }
                        onTriggered: KeyFrameModel.copyKeyframe(keyframeMenu.target)
                    }
                    MenuItem {
                        id: deleteItem
                        objectName: "menuDelete"
                        text: qsTr("Delete")
                        height: 25
                        hoverEnabled: true
                        contentItem: Text {
                            text: deleteItem.text
                            font: deleteItem.font
                            color: "#EBEBEB"
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle { color: deleteItem.highlighted ? "#3a3a3a" : "#232323" }
                        onTriggered: KeyFrameModel.deleteSelected()
                    }
                }
            }
        }
    }

    DelegateModel {
        id: tracksModel
        model: TimelineModel
        Track {
            model: TimelineModel
            rootIndex: tracksModel.modelIndex(index)
            color: index === root.currentTrack ? root.currentTrackColor : root.otherTrackColor
            height: TimelineLogic.trackHeight(index === 1)
            width: TimelineModel.tracksAreaLength
            isCurrentTrack: index === root.currentTrack
            onClipClicked: {
                root.currentTrack = index
                TimelineQuickWidget.selection = clip.clipIndex
                selection = clip.clipIndex
                root.clipClicked()
            }
            onClipPointClicked: {
                root.centrePlayheadAt(x + root.trackPadding)
                TimelineQuickWidget.position = x
            }
        }
    }

    DelegateModel {
        id: keyframesModel
        model: KeyFrameModel
        Keyframe {
            name: model.name
            inTimeMs: model.inTime
            outTimeMs: model.outTime
            type: model.type
            menu: keyframeMenu
            toolTip: dragTip
        }
    }

    Connections {
        target: TimelineQuickWidget
        function onUpdateTimelineCursor(pos) { root.centrePlayheadAt(pos + root.trackPadding) }
        function onShouldScrollTimeline(angleDelta, pixelDelta) {
            var back = pixelDelta.x !== 0 ? pixelDelta.x > 0 : angleDelta > 0
            if (back) scrollView.ScrollBar.horizontal.decrease()
            else scrollView.ScrollBar.horizontal.increase()
        }
    }
    Connections {
        target: TimelineModel
        function onTickIntervalChanged(stepSize) {
            root.centrePlayheadAt(TimelineLogic.floorPos(TimelineQuickWidget.currentTime) + root.trackPadding)
        }
    }
}
