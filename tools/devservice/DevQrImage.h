#pragma once

#include <QByteArray>
#include <QString>

// A PNG picture of a QR code holding the given text; empty bytes when it cannot be made.
namespace DevQrImage {
QByteArray png(const QString& text);
}
