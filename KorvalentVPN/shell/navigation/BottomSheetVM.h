#pragma once

#include "SubViewList.h"

#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// How a bottom sheet is shown: flush with the bottom and side edges with its top corners
// rounded, or as a card inset by 20 with all corners rounded.
// QML reads the cases as `SheetType.SheetType.sheet` (lower-case cases are reachable only
// through the enumeration's own name).
namespace SheetTypes {
Q_NAMESPACE
QML_NAMED_ELEMENT(SheetType)
enum class SheetType { sheet, floating };
Q_ENUM_NS(SheetType)
}
using SheetType = SheetTypes::SheetType;

// The presented bottom sheets, the last one on top. A presenter appends a BottomSheet
// wrapping its content; the sheet's dismiss slides it down and removes its entry by id.
class BottomSheetVM : public SubViewList
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static BottomSheetVM& shared();
    static BottomSheetVM* create(QQmlEngine*, QJSEngine*);

private:
    // Private, so that QML takes the shared instance through create() rather than making
    // one of its own.
    BottomSheetVM() = default;
};
