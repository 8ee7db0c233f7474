import QtQuick
import QtQuick.Layouts
import Korvalent

// The signed-out face of the profile: the QR block (the picture once it has arrived, and
// how to use it) and the Google and e-mail sign-in buttons, with the Google sign-in's
// address under its button when no browser could be opened for it. While a browser command
// was started, a line under the button offers the address all the same: that the command
// started does not mean that a browser opened.
ColumnLayout {
    id: root

    required property Item profile

    spacing: 0

    Item { Layout.fillHeight: true }

    ColumnLayout {
        objectName: "qrSection"
        Layout.alignment: Qt.AlignHCenter
        Layout.fillWidth: true
        spacing: 0

        PictureView {
            objectName: "qrImage"
            visible: root.profile.vm.hasQrAuthImage
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 150
            Layout.preferredHeight: 155
            Layout.bottomMargin: 8
            image: root.profile.vm.qrAuthImage
        }
        Repeater {
            model: ["qrAuthInfo1", "qrAuthInfo2", "qrAuthInfo3"]
            delegate: Text {
                required property string modelData
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.bottomMargin: 8
                text: qsTrId(modelData)
                color: Qt.rgba(1, 1, 1, 0.7)
                font: Fonts.system(11)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
            }
        }
    }

    Item { Layout.fillHeight: true }

    SignInButton {
        objectName: "googleButton"
        iconName: "Google"
        title: qsTrId("googleSignIn")
        onClicked: root.profile.startGoogleSignIn()
    }
    FlatLinkStyle {
        objectName: "googleBrowserFallback"
        visible: GoogleAuthService.signInAddress !== "" && GoogleAuthService.manualAddress === ""
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 8
        onClicked: GoogleAuthService.offerAddressByHand()
        contentItem: Text {
            objectName: "googleBrowserFallbackLabel"
            text: qsTrId("google.signin.browserDidNotOpen")
            color: Color.fromHex("40cbe0")
            font: Fonts.system(12)
        }
    }
    GoogleManualAddress {
        objectName: "googleManualAddress"
    }
    SignInButton {
        objectName: "emailButton"
        iconName: "email"
        title: qsTrId("emailSignIn")
        onClicked: root.profile.showEmailSignIn()
    }
}
