#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QSvgRenderer>
#include <QtQml/qqmlregistration.h>

// A country's flag (Assets::flag) filling its frame with the aspect ratio kept, clipped to
// the circle inscribed in the frame. A code without a flag draws nothing, as a missing image
// would. Drawn from the vector file at the frame's size, so it stays sharp at any scale.
class FlagImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString countryCode READ countryCode WRITE setCountryCode NOTIFY countryCodeChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY countryCodeChanged)
public:
    explicit FlagImage(QQuickItem* parent = nullptr);

    QString countryCode() const { return m_countryCode; }
    void setCountryCode(const QString& code);
    // Whether a flag was found for the code.
    bool loaded() const { return m_renderer.isValid(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void countryCodeChanged();

private:
    QString m_countryCode;
    QSvgRenderer m_renderer;
};
