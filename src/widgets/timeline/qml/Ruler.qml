import QtQuick 2.7
import QtQuick.Controls 1.4 as Controls1

// The time ruler: a tick every tickInterval pixels (8 high every third,
// with the tick's time above it), four minor ticks between.
Rectangle {
    id: ruler
    objectName: "ruler"
    height: 30
    color: "#232323"

    readonly property int tickInterval: TimelineModel.tickInterval
    readonly property color tickColor: Qt.rgba(1.0, 1.0, 1.0, 0.35)

    Repeater {
        model: Math.ceil(ruler.width / ruler.tickInterval)

        Item {
            id: tick
            objectName: "rulerTick_" + index
            x: index * ruler.tickInterval
            width: 1
            height: ruler.height
            readonly property bool major: index % 3 === 0

            Rectangle {
                id: mark
                objectName: "rulerMark_" + index
                width: 1
                height: tick.major ? 8 : 4
                anchors.bottom: parent.bottom
                color: ruler.tickColor
            }
            Repeater {
                model: 4
                Rectangle {
                    x: (index + 1) * ruler.tickInterval / 5
                    width: 1
                    height: 2
                    anchors.bottom: parent.bottom
                    color: ruler.tickColor
                }
            }
            Controls1.Label {
                objectName: "rulerLabel_" + index
                visible: tick.major
                text: tick.major ? TimelineQuickWidget.timecode(index * TimelineModel.referenceFrameRate / TimelineModel.tickTimeFactor) : ""
                font.pointSize: 8
                font.family: "Microsoft Yahei"
                color: "white"
                anchors.horizontalCenter: mark.horizontalCenter
                anchors.bottom: mark.top
                anchors.bottomMargin: 2
            }
        }
    }
}
