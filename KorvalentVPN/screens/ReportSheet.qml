import QtQuick
import Korvalent

// The report-a-problem sheet as the home screen presents it. Loaded on first use, not at
// start.
BottomSheet {
    id: sheet
    sheetType: SheetType.SheetType.sheet

    ReportSheetContent {
        dismiss: () => sheet.dismiss()
    }
}
