/*
 * Draws a QR code as a PNG image for the QR sign-in picture. It encodes the text with libqrencode,
 * paints each dark module as an 8×8 black square on a white greyscale image with a four-module
 * margin all round, and saves the image as PNG into memory.
 */
#include "DevQrImage.h"

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <memory>
#include <qrencode.h>

namespace {
constexpr int kModulePixels = 8;
constexpr int kQuietModules = 4; // the margin a reader needs around the code
}

QByteArray DevQrImage::png(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets libqrencode choose the smallest symbol that holds the data at
    // error-correction level M. The unique_ptr frees the QRcode on every return path.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width;
    // Size in pixels, including the margin on both sides. For example, a 21-module code gives (21
    // + 2·4) · 8 = 232 pixels a side.
    const int side = (modules + 2 * kQuietModules) * kModulePixels;
    QImage image(side, side, QImage::Format_Grayscale8);
    // Starts all white, so only the dark modules need painting.
    image.fill(255);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            // The lowest bit of each module byte is its colour: 1 is dark.
            if (!(code->data[y * modules + x] & 1))
                continue;
            // Each module is shifted by the margin before it is scaled, so module (0,0) begins at
            // pixel (32,32).
            const int left = (x + kQuietModules) * kModulePixels;
            const int top = (y + kQuietModules) * kModulePixels;
            for (int row = top; row < top + kModulePixels; ++row)
                std::fill_n(image.scanLine(row) + left, kModulePixels, uchar(0));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed encode and a failed save both give empty bytes, which the caller turns into an HTTP
    // 500.
    if (!image.save(&buffer, "PNG"))
        return {};
    return bytes;
}
