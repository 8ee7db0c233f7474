/*
 * Keeps one sheet list for the whole process, reached by C++ through `shared()` and by QML through
 * `create()`.
 */
#include "BottomSheetVM.h"

#include "platform/QmlShared.h"

BottomSheetVM& BottomSheetVM::shared()
{
    static BottomSheetVM* sheets = new BottomSheetVM; // lives until the process ends
    return *sheets;
}

BottomSheetVM* BottomSheetVM::create(QQmlEngine*, QJSEngine*)
{
    return qmlShared(shared());
}
