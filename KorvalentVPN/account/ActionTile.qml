import QtQuick
import Korvalent

// An account action of the profile's grid: the action's icon above its title in a tile 95
// high, outlined by a line that glows in the tile's colour along the top and fades out
// toward the bottom. The icon assets are drawn in their tile's colour.
FlatLinkStyle {
    id: root

    property string iconName
    property color tileColor: "white"
    property string title

    contentItem: Item {
        implicitHeight: 95

        Canvas {
            anchors.fill: parent
            property color tint: root.tileColor
            onTintChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                // A sweep from the bottom round to the bottom again: clear at the bottom,
                // the colour at the top.
                const sweep = ctx.createConicalGradient(width / 2, height / 2, 1.5 * Math.PI);
                sweep.addColorStop(0, "transparent");
                sweep.addColorStop(0.11, "transparent");
                sweep.addColorStop(0.5, tint);
                sweep.addColorStop(0.89, "transparent");
                sweep.addColorStop(1, "transparent");
                ctx.strokeStyle = sweep;
                ctx.lineWidth = 1;
                ctx.lineCap = "round";
                ctx.beginPath();
                ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 14, 14);
                ctx.stroke();
            }
        }

        Column {
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 10

            Image {
                width: 26
                height: 26
                sourceSize: Qt.size(52, 52)
                fillMode: Image.PreserveAspectFit
                source: Assets.image(root.iconName)
            }
            Text {
                objectName: "tileTitle"
                width: parent.width
                text: root.title
                textFormat: Text.PlainText
                color: "white"
                wrapMode: Text.WordWrap
                lineHeightMode: Text.FixedHeight
                lineHeight: Math.ceil(font.pixelSize * 1.2) + 3
                font: Fonts.rounded("SFProRounded-Medium", 13 / 1.1)
            }
        }
    }
}
