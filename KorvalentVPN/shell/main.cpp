#include "state/StoreVM.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Korvalent"));
    QApplication::setApplicationName(QStringLiteral("KorvalentVPN"));
    QApplication::setQuitOnLastWindowClosed(false);
    StoreVM::shared();
    return QApplication::exec();
}
