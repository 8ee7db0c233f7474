#include "BottomSheetVM.h"

#include <QJSEngine>

BottomSheetVM& BottomSheetVM::shared()
{
    static BottomSheetVM* sheets = new BottomSheetVM; // lives until the process ends
    return *sheets;
}

BottomSheetVM* BottomSheetVM::create(QQmlEngine*, QJSEngine*)
{
    BottomSheetVM* sheets = &shared();
    QJSEngine::setObjectOwnership(sheets, QJSEngine::CppOwnership);
    return sheets;
}
