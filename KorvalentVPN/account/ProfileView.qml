// No bound components here: the sheets and the referral screen are made by the navigation
// hosts, outside this file.
import QtQuick
import QtQuick.Layouts
import Korvalent

// The profile tab. Its face follows the access token alone: signed out, the ways to sign in
// (the QR code, a Google account, an e-mail code); signed in, the account, the VPN switches,
// the protocol and the account actions with their confirmations. The header's links and the
// version footer stand above and below both faces.
Item {
    id: root
    objectName: "profileView"

    property bool showConfirmErase: false
    property bool showConfirmLogout: false
    property bool showConfirmRemove: false
    property bool showRefferal: false
    readonly property alias vm: vm
    // Coming on screen: the item is visible in a window that is shown.
    readonly property bool onScreen: visible && Window.window !== null && Window.window.visible
    readonly property bool qrSectionOnScreen: onScreen && !StoreVM.isSignedIn

    function startGoogleSignIn() {
        GoogleAuthService.signIn();
    }
    function showEmailSignIn() {
        BottomSheetVM.append(emailSheet);
    }
    function showProtocolSheet() {
        BottomSheetVM.append(protocolSheet);
    }
    function onAction(action) {
        switch (action) {
        case "referral":
            root.showRefferal = true;
            break;
        case "unlink":
            root.showConfirmErase = true;
            break;
        case "logout":
            root.showConfirmLogout = true;
            break;
        case "deleteAccount":
            root.showConfirmRemove = true;
            break;
        }
    }

    // Each time the QR block comes on screen a new QR sign-in starts.
    function noteQrAppearance() {
        if (root.qrSectionOnScreen && !d.qrShown)
            vm.startQrSignIn();
        d.qrShown = root.qrSectionOnScreen;
    }

    onQrSectionOnScreenChanged: noteQrAppearance()
    Component.onCompleted: noteQrAppearance()
    onShowRefferalChanged: {
        if (showRefferal)
            StackNavigationVM.append(referralScreen);
    }

    QtObject {
        id: d
        property bool qrShown: false
    }

    ProfileVM {
        id: vm
        qrOnScreen: root.qrSectionOnScreen
    }

    Component {
        id: emailSheet
        BottomSheet {
            id: sheet
            sheetType: SheetType.SheetType.sheet
            AuthEmailView {
                dismiss: () => sheet.dismiss()
            }
        }
    }

    Component {
        id: protocolSheet
        BottomSheet {
            id: sheet
            sheetType: SheetType.SheetType.sheet
            ProtocolSheetContent {
                dismiss: () => sheet.dismiss()
            }
        }
    }

    Component {
        id: referralScreen
        StackNavigationDefaultTransition {
            id: transition
            ReferralView {
                anchors.fill: parent
                dismiss: () => {
                    transition.dismiss();
                    if (root)
                        root.showRefferal = false;
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "header"
            Layout.fillWidth: true
            Layout.topMargin: 16
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.bottomMargin: 18
            spacing: 8

            Text {
                text: qsTrId("profile")
                color: "white"
                font: Fonts.rounded("SFProRounded-Bold", 36 / 1.1)
            }
            Item { Layout.fillWidth: true }
            FlatLinkStyle {
                objectName: "messengerButton"
                visible: vm.showMessengerButton
                Layout.rightMargin: 2
                onClicked: vm.openMessenger()
                contentItem: SystemSymbol {
                    name: "paperplane.circle.fill"
                    size: 26
                    palette: true
                    color: "white"
                    secondaryColor: Color.fromHex("2495d5")
                }
            }
            FlatLinkStyle {
                objectName: "supportButton"
                onClicked: vm.openSupport()
                contentItem: SystemSymbol {
                    name: "questionmark.circle"
                    size: 26
                    color: "white"
                }
            }
        }

        ProfileSignInSection {
            visible: !StoreVM.isSignedIn
            Layout.fillWidth: true
            Layout.fillHeight: true
            profile: root
        }

        ProfileSettingsSection {
            visible: StoreVM.isSignedIn
            Layout.fillWidth: true
            Layout.fillHeight: true
            profile: root
        }

        Text {
            objectName: "versionFooter"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            text: vm.appVersionText
            color: Qt.rgba(1, 1, 1, 0.5)
            font: Fonts.rounded("SFProRounded-Medium", 13 / 1.1)
        }
    }

    ConfirmAlert {
        objectName: "unlinkAlert"
        shown: root.showConfirmErase
        title: qsTrId("unlink") + "?"
        onDismissed: root.showConfirmErase = false
        onConfirmed: vm.confirmUnlink()
    }
    ConfirmAlert {
        objectName: "logoutAlert"
        shown: root.showConfirmLogout
        title: qsTrId("logout") + "?"
        onDismissed: root.showConfirmLogout = false
        onConfirmed: vm.confirmLogout()
    }
    ConfirmAlert {
        objectName: "deleteAccountAlert"
        shown: root.showConfirmRemove
        title: qsTrId("deleteAccount") + "?"
        message: qsTrId("dataWarning")
        onDismissed: root.showConfirmRemove = false
        onConfirmed: vm.confirmDeleteAccount()
    }
}
