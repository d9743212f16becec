import QtQuick 2.7
import "Timeline.js" as TimelineLogic

// A keyframe point (a dot), or the transition line between two points, or
// the translucent ghost of a dragged point and its lines. Points and lines
// stay at their time positions; a dragged point's ghost follows the pointer.
Rectangle {
    id: node
    objectName: "keyframe_" + name

    property string name
    property int type: 0  // 0 point, 1 line, 2 point ghost, 3 line ghost
    property int inTimeMs
    property int outTimeMs
    property int pointWidth: 8
    property int verticalOffset: 45
    property int pos: 0

    // The layer's menu and tool tip.
    property var menu
    property var toolTip

    readonly property bool isPoint: type === 0 || type === 2
    readonly property bool isGhost: type === 2 || type === 3
    readonly property color grey: Qt.rgba(0.44, 0.44, 0.44, 1.0)
    readonly property color selectedColor: Qt.rgba(1.0, 0.82, 0.0, 1.0)

    function homeX() {
        return isPoint ? TimelineLogic.floorPos(inTimeMs) - pointWidth / 2 : TimelineLogic.floorPos(inTimeMs) + pointWidth / 2
    }
    function lineWidth() { return TimelineLogic.floorPos(outTimeMs) - TimelineLogic.floorPos(inTimeMs) - pointWidth }
    function refreshColour() {
        color = isGhost ? Qt.rgba(1.0, 0.82, 0, 0.35) : (KeyFrameModel.isSelected(name) ? selectedColor : grey)
    }
    function selectByModifiers(modifiers) {
        if (modifiers === Qt.ControlModifier) KeyFrameModel.addSelected(name)
        else if (modifiers === Qt.ShiftModifier) KeyFrameModel.selectSection(name)
        else KeyFrameModel.setSelected(name)
    }

    width: isPoint ? pointWidth : lineWidth()
    height: isPoint ? 8 : 2
    y: isPoint ? verticalOffset : verticalOffset + 3
    radius: isPoint ? 4 : 0
    antialiasing: false
    x: homeX()
    onXChanged: if (x !== homeX()) x = homeX()
    Component.onCompleted: refreshColour()

    Connections {
        target: KeyFrameModel
        function onSelectedKeyframeChanged() { node.refreshColour() }
    }
    Connections {
        target: TimelineModel
        function onTickIntervalChanged(stepSize) {
            node.x = node.homeX()
            if (!node.isPoint) node.width = node.lineWidth()
        }
    }

    // A line: selected by a click.
    MouseArea {
        enabled: node.type === 1
        anchors.fill: parent
        anchors.topMargin: -3
        anchors.bottomMargin: -3
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            node.selectByModifiers(mouse.modifiers)
            node.parent.forceActiveFocus()
        }
    }

    // A point: selected on release, dragged through its ghost, a menu on
    // the right button.
    MouseArea {
        id: pointArea
        enabled: node.type === 0
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        preventStealing: true
        cursorShape: Qt.PointingHandCursor

        property real start: 0
        property bool armed: false
        property bool moved: false

        // The pointer on the layer, kept between the neighbouring keyframes.
        function rawPosition(mouseX) { return mouseX + node.x }
        function clamped(mouseX) {
            var low = TimelineLogic.ceilPos(KeyFrameModel.getPrecedingTimeForKeyframe(node.name))
            var high = TimelineLogic.floorPos(KeyFrameModel.getSuccessorTimeForKeyframe(node.name))
            return Math.min(Math.max(rawPosition(mouseX), low), high)
        }

        Timer {
            id: previewTimer
            interval: 300
            repeat: false
            onTriggered: TimelineQuickWidget.position = node.pos
        }

        onPressed: {
            if (mouse.button === Qt.RightButton) {
                KeyFrameModel.setSelected(node.name)
                node.menu.target = node.name
                node.menu.popup()
                return
            }
            start = rawPosition(mouse.x)
            armed = true
            moved = false
        }
        onPositionChanged: {
            if (!(mouse.buttons & Qt.LeftButton)) return
            node.pos = clamped(mouse.x)
            if (armed && Math.abs(node.pos - start) > 5) {
                KeyFrameModel.addSubstituteNode(node.name)
                armed = false
            }
            node.toolTip.x = node.pos
            node.toolTip.text = qsTr("Time: %1 ").arg((TimelineLogic.timeAt(node.pos) / 1000).toFixed(1))
            node.toolTip.visible = true
            moved = true
            previewTimer.restart()
            KeyFrameModel.moveKeyFramePoint(node.name + "_substitute", TimelineLogic.timeAt(node.pos))
        }
        onReleased: {
            if (mouse.button !== Qt.LeftButton) return
            armed = false
            KeyFrameModel.removeSubstituteNode(node.name)
            node.selectByModifiers(mouse.modifiers)
            node.parent.forceActiveFocus()
            if (moved) {
                moved = false
                node.toolTip.visible = false
                node.pos = clamped(mouse.x)
                previewTimer.stop()
                TimelineQuickWidget.position = node.pos
                KeyFrameModel.onKeyframeDragged(node.name, TimelineLogic.timeAt(node.pos))
            }
        }
    }
}
