import QtQuick
import QtQuick.Layouts
import Korvalent

// The e-mail sign-in sheet: first the address (a code is mailed to it), then the code.
// The code step slides in from the trailing side as the e-mail step leaves to the leading
// side. The sheet closes through its header, or by itself 0.3 s after the sign-in reply.
Item {
    id: root

    // The sheet's dismiss action.
    property var dismiss: null
    readonly property alias vm: vm

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight

    AuthEmailVM {
        id: vm
        onDismissRequested: {
            if (typeof root.dismiss === "function")
                root.dismiss();
        }
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        BottomSheetHeader {
            Layout.topMargin: 10
            text: qsTrId("emailSignIn")
            dismiss: root.dismiss
        }

        Item {
            id: steps
            Layout.fillWidth: true
            Layout.bottomMargin: 16
            implicitHeight: Math.max(emailStep.implicitHeight, codeStep.implicitHeight)
            clip: true

            readonly property bool codeShown: vm.step === AuthEmailVM.StepAuth.enterCode

            EmailStepForm {
                id: emailStep
                objectName: "emailStep"
                width: steps.width
                x: steps.codeShown ? -steps.width : 0
                visible: x > -steps.width
                explanation: qsTrId("emailInfo")
                placeholder: qsTrId("examplemail")
                text: vm.email
                onEdited: (text) => vm.email = text
                onSubmitted: vm.sendEmail()
                flatButton: true

                Behavior on x { SpringMotion { response: 0.5 } }
            }
            EmailStepForm {
                id: codeStep
                objectName: "codeStep"
                width: steps.width
                x: steps.codeShown ? 0 : steps.width
                visible: x < steps.width
                explanation: qsTrId("codeInfo")
                placeholder: qsTrId("code")
                text: vm.code
                onEdited: (text) => vm.code = text
                onSubmitted: vm.submitCode()
                flatButton: false

                Behavior on x { SpringMotion { response: 0.5 } }
            }
        }
    }
}
